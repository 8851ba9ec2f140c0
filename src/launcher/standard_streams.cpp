// Standard descriptors that are closed get /dev/null; writes to a terminal wait for it a bounded
// time; colour follows the terminal's conventions.
#include "launcher/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/terminal/patient_write.h"

namespace mode13::launcher {

namespace {

constexpr int kTerminalPatienceMs = 1000;

// For standard output and error on a terminal: the terminal opened again without blocking (the
// shell shares the standard descriptors' open file, which must stay as it is), or -1; and whether
// it was given up on.
std::atomic<int> terminalFds[3] = {-1, -1, -1};
std::atomic<bool> givenUp[3] = {false, false, false};

}  // namespace

void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

void openStandardTerminals() {
  for (int fd = 1; fd <= 2; ++fd) {
    const char* name = ::isatty(fd) ? ::ttyname(fd) : nullptr;
    if (name != nullptr)
      terminalFds[fd].store(::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  }
}

void writeStandardStream(int fd, const char* text, size_t size) {
  const int savedErrno = errno;
  const int terminal = fd == 1 || fd == 2 ? terminalFds[fd].load() : -1;
  if (terminal >= 0) {
    if (!givenUp[fd].load() && !host::writeAll(terminal, text, size, kTerminalPatienceMs)) {
      givenUp[fd].store(true);
    }
  } else {
    // A file or a pipe takes it as it can; a write that a signal interrupts goes on.
    while (size > 0) {
      const ssize_t written = ::write(fd, text, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      text += written;
      size -= static_cast<size_t>(written);
    }
  }
  errno = savedErrno;
}

void setUpConsoleText() {}

bool colourWantedOnStdout() {
  if (::isatty(STDOUT_FILENO) == 0) return false;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace mode13::launcher
