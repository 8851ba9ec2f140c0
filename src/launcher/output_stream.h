// An output stream over a file descriptor for what the launcher writes while the program runs
// (the trace): interrupted and partial writes are carried on, and the first failure is kept with
// its reason, so that an output that was not written completely is never reported as written.
#pragma once

#include <chrono>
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
  // The run was refused after the file was opened: closes it, and removes it when open created
  // it (the file a symbolic link points to, not the link).
  void discard();
  // Writes to a descriptor that stays open (standard error), flushed at each line's end so that
  // its lines keep their place among the launcher's messages.
  void attach(int fd);

  std::ostream& stream() { return stream_; }

  // Writes out what is buffered when the oldest of it has waited a second; called after each
  // presented frame, so that a kill loses at most the last second.
  void flushIfDue();

  // True once a write has failed; what follows is dropped.
  bool failed() const { return buffer_.failedErrno != 0; }

  // Writes out what is buffered and closes an opened file. False when anything could not be
  // written, with the reason (strerror) in *error.
  bool finish(std::string* error);

 private:
  using Clock = std::chrono::steady_clock;
  struct Buffer : std::streambuf {
    using std::streambuf::pbase;
    using std::streambuf::pptr;
    int fd = -1;
    Clock::time_point lastWritten = Clock::now();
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
  std::string created_;  // the file that open created, resolved through links
};

}  // namespace mode13::launcher
