// An output stream over a file descriptor for what the launcher writes while the program runs
// (the trace): interrupted and partial writes are carried on, and the first failure is kept with
// its reason, so that an output that was not written completely is never reported as written.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace mode13::launcher {

class OutputStream {
 public:
  OutputStream();
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Creates or truncates the file; on failure returns false with the reason in *error.
  bool open(const std::string& path, std::string* error);
  // Writes to a descriptor that stays open (standard error), flushed at each line's end so that
  // its lines keep their place among the launcher's messages.
  void attach(int fd);

  std::ostream& stream() { return stream_; }

  // True once a write has failed; what follows is dropped.
  bool failed() const { return buffer_.failedErrno != 0; }

  // Writes out what is buffered and closes an opened file. False when anything could not be
  // written, with the reason (strerror) in *error.
  bool finish(std::string* error);

 private:
  struct Buffer : std::streambuf {
    int fd = -1;
    bool ownsFd = false;
    bool lineBuffered = false;
    int failedErrno = 0;
    std::vector<char> space;

    Buffer();
    bool writeOut();
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;
  };

  Buffer buffer_;
  std::ostream stream_;
};

}  // namespace mode13::launcher
