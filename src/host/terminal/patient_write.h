// Writing to a terminal that may have stopped reading: through a descriptor that does not block,
// waiting for a slow terminal and giving up on one that takes nothing for a while. Header only,
// so that the launcher's standard streams use it as the terminal front end does.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace mode13::host {

// Writes all of it to fd (opened with O_NONBLOCK), waiting while the terminal takes it; gives up
// once it has taken nothing for patienceMs, or has gone. Whether all of it was written.
// Async-signal-safe. A blocking descriptor blocks as long as its reader does.
inline bool writeAll(int fd, const char* data, size_t size, int patienceMs) {
  int idleMs = 0;
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<size_t>(written);
      idleMs = 0;
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN && idleMs < patienceMs) {
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, 10);
      idleMs += 10;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace mode13::host
