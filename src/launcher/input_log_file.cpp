// Writing the input log: one line per event, straight to the file (no buffer to lose).
#include "launcher/input_log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/text/key_script.h"

namespace mode13::launcher {

InputLogFile::~InputLogFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputLogFile::open(const std::string& path, const std::string& header, std::string* error) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    *error = std::strerror(errno);
    return false;
  }
  write(header);
  headerSize_ = size_;
  return true;
}

void InputLogFile::write(const std::string& text) {
  size_t done = 0;
  while (failedErrno_ == 0 && fd_ >= 0 && done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failedErrno_ = errno;
      return;
    }
    done += static_cast<size_t>(n);
  }
  size_ += done;
}

void InputLogFile::taken(const host::DoorInput& input) {
  std::string lines;
  for (const std::string& event : host::doorInputEvents(input)) lines += event + '\n';
  write(lines);
  endOfInput_.push_back(size_);
}

void InputLogFile::forked(size_t kept) {
  if (kept >= endOfInput_.size() || fd_ < 0 || failedErrno_ != 0) return;
  const uint64_t end = kept == 0 ? headerSize_ : endOfInput_[kept - 1];
  if (::ftruncate(fd_, static_cast<off_t>(end)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0) {
    failedErrno_ = errno;
    return;
  }
  size_ = end;
  endOfInput_.resize(kept);
}

bool InputLogFile::finish(std::string* error) {
  if (fd_ >= 0 && ::close(fd_) != 0 && failedErrno_ == 0) failedErrno_ = errno;
  fd_ = -1;
  if (failedErrno_ == 0) return true;
  *error = std::strerror(failedErrno_);
  return false;
}

}  // namespace mode13::launcher
