// A buffered stream over a descriptor that retries interrupted writes and keeps the first error.
// std::filebuf would do the buffering, but it tells neither that a write was cut short by a
// signal nor why a write failed, and both decide the launcher's message and exit status.
#include "launcher/output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mode13::launcher {

namespace {

constexpr size_t bufferBytes = 64 * 1024;
// A power cut or a kill costs at most this much of the file.
constexpr auto kLongestHold = std::chrono::seconds(1);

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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  bool created = fd != -1;
  if (fd == -1 && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd == -1 && errno == ENOENT) {
    // A link to a file that is not there yet: the file is created where it points.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    created = fd != -1;
  }
  if (fd == -1) {
    *error = std::strerror(errno);
    return false;
  }
  if (created) {
    char* real = ::realpath(path.c_str(), nullptr);
    created_ = real != nullptr ? real : path;
    std::free(real);
  }
  buffer_.fd = fd;
  buffer_.ownsFd = true;
  return true;
}

void OutputStream::discard() {
  // What is buffered is dropped with the file.
  if (buffer_.fd != -1 && buffer_.ownsFd) ::close(buffer_.fd);
  buffer_.fd = -1;
  if (!created_.empty()) ::unlink(created_.c_str());
  created_.clear();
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

void OutputStream::flushIfDue() {
  if (buffer_.fd == -1 || buffer_.pptr() == buffer_.pbase()) return;
  if (Clock::now() - buffer_.lastWritten < kLongestHold) return;
  buffer_.writeOut();
}

bool OutputStream::Buffer::writeOut() {
  lastWritten = Clock::now();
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
