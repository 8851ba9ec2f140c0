// The hand-over between the machine, on the program's thread, and an interactive backend on its
// own thread: the newest finished picture one way, scan-code bytes and close requests the other.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace mode13::host {

struct VideoPicture {
  uint8_t mode = 0x03;                  // 13h while the program shows graphics
  std::array<uint8_t, 64000> pixels{};  // the VGA window
  std::array<uint8_t, 768> dac{};       // 6-bit red, green, blue
  uint64_t frameNumber = 0;             // the presented frame it shows; 0 before the first
};

class DisplayLink {
 public:
  // ---- machine side
  void publish(const VideoPicture& picture) {
    std::lock_guard lock(mutex_);
    picture_ = picture;
    ++generation_;
  }
  std::vector<uint8_t> takeKeyBytes() {
    std::lock_guard lock(mutex_);
    return std::exchange(keyBytes_, {});
  }
  bool closeRequested() {
    std::lock_guard lock(mutex_);
    return closeRequested_;
  }
  void markFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }

  // ---- backend side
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
  void requestClose() {
    std::lock_guard lock(mutex_);
    closeRequested_ = true;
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
  bool closeRequested_ = false;
  bool finished_ = false;
};

}  // namespace mode13::host
