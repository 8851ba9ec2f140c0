// The hand-over between the machine, on the program's thread, and a front end that runs on a
// thread of its own (the window): the newest picture one way, scan-code bytes, pause and step
// requests and close requests the other, and the machine's notices to the user.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/front_end.h"

namespace mode13::host {

class DisplayLink : public FrontEnd {
 public:
  // ---- machine side
  void show(const VideoPicture& picture) override {
    std::lock_guard lock(mutex_);
    picture_ = picture;
    ++generation_;
  }
  void collectInput(FrontEndInput& input) override {
    std::lock_guard lock(mutex_);
    input.keyBytes.insert(input.keyBytes.end(), keyBytes_.begin(), keyBytes_.end());
    keyBytes_.clear();
    input.controls.insert(input.controls.end(), controls_.begin(), controls_.end());
    controls_.clear();
    input.closeRequested = input.closeRequested || closeRequested_;
  }
  void notice(const std::string& text) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(text);
  }
  void markFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }

  // ---- front-end side
  // Copies the newest picture when it is newer than the one the caller last took.
  bool takePicture(VideoPicture& out, uint64_t& lastGeneration) {
    std::lock_guard lock(mutex_);
    if (generation_ == lastGeneration) return false;
    out = picture_;
    lastGeneration = generation_;
    return true;
  }
  void pushKeyBytes(const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    keyBytes_.insert(keyBytes_.end(), bytes.begin(), bytes.end());
  }
  void pushControl(MachineControl control) {
    std::lock_guard lock(mutex_);
    controls_.push_back(control);
  }
  void requestClose() {
    std::lock_guard lock(mutex_);
    closeRequested_ = true;
  }
  // The notices since the last call, oldest first.
  std::vector<std::string> takeNotices() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
  }
  bool finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  VideoPicture picture_;
  uint64_t generation_ = 0;
  std::vector<uint8_t> keyBytes_;
  std::vector<MachineControl> controls_;
  std::vector<std::string> notices_;
  bool closeRequested_ = false;
  bool finished_ = false;
};

}  // namespace mode13::host
