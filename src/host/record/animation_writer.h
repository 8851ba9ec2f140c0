// What the animated image writers (WebP, APNG) share: each frame held until the next one gives its
// time in whole milliseconds, and the picture in ARGB beside what a player shows so far, so that
// each frame stores only the rectangle that changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/record/frame_writer.h"

namespace mode13::host {

struct PictureRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The frame to come in ARGB (opaque), beside what a player shows after the frames written.
class AnimationCanvas {
 public:
  // The next frame, from palette indices and the DAC (the palette converted when it changed).
  void draw(const uint8_t* pixels, const uint8_t* dac);
  const uint32_t* next() const { return next_.data(); }
  // The next frame's pixels inside `rect`, row after row.
  std::vector<uint32_t> nextIn(const PictureRect& rect) const;
  // The bounding box of the next frame's pixels that differ from what a player shows: the whole
  // picture before the first frame, an empty rectangle (width 0) when nothing differs.
  PictureRect changed() const;
  // The next frame is now what a player shows.
  void show();

 private:
  std::array<uint32_t, kPicturePixels> next_{};
  std::array<uint32_t, kPicturePixels> shown_{};
  bool shownValid_ = false;
  std::array<uint32_t, 256> palette_{};
  std::array<uint8_t, kDacBytes> paletteDac_{};
  bool paletteValid_ = false;
};

// The timing of an animated image: a frame's time is its presentation time from the first
// frame's, rounded to the millisecond (never rounded durations added up, so nothing drifts); a
// frame that comes less than kShortestAnimationDelayMs after the one held takes its place, and
// the same picture again only lengthens the one held. The last frame lasts until the recording
// ends, at least to the end of its slot.
class AnimationWriter : public FrameWriter {
 public:
  bool write(const CapturedFrame& frame) final;
  bool finish(uint64_t endClockNs) final;

 protected:
  struct HeldFrame {
    std::array<uint8_t, kPicturePixels> pixels{};
    std::array<uint8_t, kDacBytes> dac{};
  };

  AnimationWriter(std::string path, uint32_t framesPerSecond)
      : path_(std::move(path)), framesPerSecond_(framesPerSecond) {}

  // The held frame goes to the file, shown for durationMs (at least 1).
  virtual bool writeHeld(const HeldFrame& frame, uint64_t durationMs) = 0;
  // After the last frame (or none): everything still in hand is written and the file closed.
  virtual bool complete() = 0;

  const std::string& path() const { return path_; }
  bool fail(const std::string& why) {
    failWith(path_, why);
    return false;
  }
  bool failed(int errorNumber);

 private:
  void hold(const CapturedFrame& frame, uint64_t ms);

  std::string path_;
  uint32_t framesPerSecond_;
  bool started_ = false;
  uint64_t firstNs_ = 0;
  HeldFrame held_;  // the newest frame, written when the next one gives its duration
  uint64_t heldClockNs_ = 0;
  uint64_t heldMs_ = 0;
};

}  // namespace mode13::host
