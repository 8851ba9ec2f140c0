// A front end that acts as a user would, for the machine's tests: each act (keys, pause, step,
// step back, a close) is handed in once the frame it waits for is shown; and an input log kept in
// memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/front_end.h"
#include "host/machine.h"
#include "host/machine/trace.h"

namespace mode13::host {

inline uint32_t pictureCrc(const VideoPicture& picture) {
  return crc32Of(crc32Of(0, picture.pixels.data(), picture.pixels.size()), picture.dac.data(),
                 picture.dac.size());
}

// What the user does, in order: each entry is handed in once the frame it waits for is shown.
struct Act {
  uint64_t afterFrame;
  std::vector<uint8_t> keys;
  std::vector<MachineControl> controls;
  bool close = false;
  bool onPausedFrame = false;  // only while that very frame is shown paused
  int pollsAfter = 0;          // and once the machine has asked this often since the last act
  uint64_t standAt = 0;        // a timeline's frame to stand at
  bool preview = false;        // and only to look at it
};

class ActingFrontEnd : public FrontEnd {
 public:
  explicit ActingFrontEnd(std::vector<Act> acts) : acts_(std::move(acts)) {}

  void show(const VideoPicture& picture) override {
    shownFrame = picture.frameNumber;
    shownPaused = picture.paused;
    if (picture.mode == 0x13) shownCrc = pictureCrc(picture);
    shows.push_back(picture.frameNumber);
    shownCrcs.emplace_back(picture.frameNumber, shownCrc);
  }
  void collectInput(FrontEndInput& input) override {
    if (next_ >= acts_.size()) return;
    const Act& act = acts_[next_];
    if (++polls_ <= act.pollsAfter) return;
    if (act.onPausedFrame ? !shownPaused || shownFrame != act.afterFrame
                          : shownFrame < act.afterFrame) {
      return;
    }
    ++next_;
    polls_ = 0;
    input.keyBytes = act.keys;
    input.controls = act.controls;
    input.closeRequested = act.close;
    input.standAtFrame = act.standAt;
    input.previewOnly = act.preview;
    if (after) after(next_);
  }
  void pace(std::chrono::steady_clock::time_point) override {}
  void notice(const std::string& text) override { notices.push_back(text); }

  uint64_t shownFrame = 0;
  bool shownPaused = false;
  uint32_t shownCrc = 0;
  std::vector<uint64_t> shows;
  std::vector<std::pair<uint64_t, uint32_t>> shownCrcs;  // each picture shown: its frame, its CRC
  std::vector<std::string> notices;
  std::function<void(size_t actsDone)> after;

 private:
  std::vector<Act> acts_;
  size_t next_ = 0;
  int polls_ = 0;
};

struct KeptLog : InputLogSink {
  void taken(const DoorInput& input) override { inputs.push_back(input); }
  void forked(size_t kept) override {
    inputs.resize(kept);
    ++forks;
  }
  std::vector<DoorInput> inputs;
  int forks = 0;
};

}  // namespace mode13::host
