// The input log as a file (--save-keys): a key script of every input that reached the machine's
// door, one event per line, each written the moment it is taken, so that a crash or SIGKILL loses
// nothing that came before; a step back cuts the file where the run forked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/machine.h"

namespace mode13::launcher {

class InputLogFile : public host::InputLogSink {
 public:
  InputLogFile() = default;
  ~InputLogFile() override;
  InputLogFile(const InputLogFile&) = delete;
  InputLogFile& operator=(const InputLogFile&) = delete;

  // Creates or truncates the file and writes `header` (comment lines); false with the reason.
  bool open(const std::string& path, const std::string& header, std::string* error);

  void taken(const host::DoorInput& input) override;
  void forked(size_t kept) override;

  // Closes the file. False when anything could not be written, with the reason in *error.
  bool finish(std::string* error);

 private:
  void write(const std::string& text);

  int fd_ = -1;
  int failedErrno_ = 0;
  uint64_t size_ = 0;
  uint64_t headerSize_ = 0;
  std::vector<uint64_t> endOfInput_;  // the file's size after each input
};

}  // namespace mode13::launcher
