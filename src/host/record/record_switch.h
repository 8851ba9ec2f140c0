// F10 in the window: the window's thread asks for a recording to start or stop, the program's
// thread (which sees every frame) acts on it, and the window's title shows the file being written.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace mode13::host {

class RecordSwitch {
 public:
  // ---- window side
  void toggle() { toggles_.fetch_add(1); }
  // Whether the presses not yet taken turn the recording on or off (an odd number of them): the
  // program takes them at its next frame, which a paused machine presents once it goes on.
  bool changePending() const { return toggles_.load() % 2 != 0; }
  // The file being recorded ("" for none), and why the last recording failed ("" unless it did),
  // when they changed since the caller last looked.
  bool recordingChanged(uint64_t& seenGeneration, std::string* file, std::string* failure) {
    std::lock_guard lock(mutex_);
    if (generation_ == seenGeneration) return false;
    seenGeneration = generation_;
    *file = file_;
    *failure = failure_;
    return true;
  }

  // ---- program side
  uint32_t takeToggles() { return toggles_.exchange(0); }
  void setRecording(const std::string& file) {
    std::lock_guard lock(mutex_);
    file_ = file;
    failure_.clear();
    ++generation_;
  }
  void setFailed(const std::string& reason) {
    std::lock_guard lock(mutex_);
    file_.clear();
    failure_ = reason;
    ++generation_;
  }

 private:
  std::atomic<uint32_t> toggles_{0};
  std::mutex mutex_;
  std::string file_;
  std::string failure_;
  uint64_t generation_ = 0;
};

}  // namespace mode13::host
