// A buffered stream over a descriptor that retries interrupted writes and keeps the first error.
// std::filebuf would do the buffering, but it tells neither that a write was cut short by a
// signal nor why a write failed, and both decide the launcher's message and exit status.
#include "launcher/output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mode13::launcher {

namespace {

constexpr size_t bufferBytes = 64 * 1024;

}  // namespace

OutputStream::Buffer::Buffer() : space(bufferBytes) {
  setp(space.data(), space.data() + space.size());
}

OutputStream::OutputStream() : stream_(&buffer_) {}

OutputStream::~OutputStream() {
  std::string ignored;
  finish(&ignored);
}

bool OutputStream::open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd == -1) {
    *error = std::strerror(errno);
    return false;
  }
  buffer_.fd = fd;
  buffer_.ownsFd = true;
  return true;
}

void OutputStream::attach(int fd) {
  buffer_.fd = fd;
  buffer_.ownsFd = false;
  buffer_.lineBuffered = true;
}

bool OutputStream::finish(std::string* error) {
  if (buffer_.fd != -1) {
    buffer_.writeOut();
    if (buffer_.ownsFd && ::close(buffer_.fd) != 0 && buffer_.failedErrno == 0 && errno != EINTR) {
      buffer_.failedErrno = errno;  // a file system that reports a failed write only at close
    }
    buffer_.fd = -1;
  }
  if (buffer_.failedErrno == 0) return true;
  *error = std::strerror(buffer_.failedErrno);
  return false;
}

bool OutputStream::Buffer::writeOut() {
  const char* at = pbase();
  const char* end = pptr();
  while (failedErrno == 0 && at < end) {
    const ssize_t written = ::write(fd, at, static_cast<size_t>(end - at));
    if (written > 0) {
      at += written;
    } else if (written == -1 && errno == EINTR) {
      continue;
    } else {
      failedErrno = written == -1 ? errno : EIO;
    }
  }
  setp(space.data(), space.data() + space.size());
  return failedErrno == 0;
}

OutputStream::Buffer::int_type OutputStream::Buffer::overflow(int_type c) {
  if (fd == -1 || !writeOut()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  if (lineBuffered && traits_type::to_char_type(c) == '\n' && !writeOut()) {
    return traits_type::eof();
  }
  return c;
}

std::streamsize OutputStream::Buffer::xsputn(const char* text, std::streamsize count) {
  if (fd == -1 || failedErrno != 0) return 0;
  std::streamsize done = 0;
  while (done < count) {
    if (pptr() == epptr() && !writeOut()) return done;
    const std::streamsize room = epptr() - pptr();
    const std::streamsize part = std::min(room, count - done);
    std::memcpy(pptr(), text + done, static_cast<size_t>(part));
    pbump(static_cast<int>(part));
    done += part;
  }
  if (lineBuffered && std::memchr(text, '\n', static_cast<size_t>(count)) != nullptr &&
      !writeOut()) {
    return count;  // the bytes were taken; the failure is kept and reported at finish
  }
  return done;
}

int OutputStream::Buffer::sync() {
  if (fd == -1) return 0;
  return writeOut() ? 0 : -1;
}

}  // namespace mode13::launcher
