// The animated image writers' shared timing and canvas.
#include "host/record/animation_writer.h"

#include <algorithm>
#include <cstring>

#include "host/record/frame_clock.h"

namespace mode13::host {

void AnimationCanvas::draw(const uint8_t* pixels, const uint8_t* dac) {
  if (!paletteValid_ || std::memcmp(dac, paletteDac_.data(), kDacBytes) != 0) {
    for (size_t i = 0; i < palette_.size(); ++i) {
      palette_[i] = 0xFF000000 | uint32_t{dacComponentTo8Bit(dac[3 * i])} << 16 |
                    uint32_t{dacComponentTo8Bit(dac[3 * i + 1])} << 8 |
                    dacComponentTo8Bit(dac[3 * i + 2]);
    }
    std::memcpy(paletteDac_.data(), dac, kDacBytes);
    paletteValid_ = true;
  }
  for (size_t i = 0; i < kPicturePixels; ++i) next_[i] = palette_[pixels[i]];
}

PictureRect AnimationCanvas::changed() const {
  if (!shownValid_) return {0, 0, kPictureWidth, kPictureHeight};
  int left = kPictureWidth, right = -1, top = kPictureHeight, bottom = -1;
  for (int y = 0; y < kPictureHeight; ++y) {
    const uint32_t* row = next_.data() + y * kPictureWidth;
    const uint32_t* shown = shown_.data() + y * kPictureWidth;
    if (std::memcmp(row, shown, kPictureWidth * sizeof(uint32_t)) == 0) continue;
    int first = 0;
    while (row[first] == shown[first]) ++first;
    int last = kPictureWidth - 1;
    while (row[last] == shown[last]) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

std::vector<uint32_t> AnimationCanvas::nextIn(const PictureRect& rect) const {
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(rect.width) * rect.height);
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    const uint32_t* row = next_.data() + y * kPictureWidth + rect.left;
    pixels.insert(pixels.end(), row, row + rect.width);
  }
  return pixels;
}

void AnimationCanvas::show() {
  shown_ = next_;
  shownValid_ = true;
}

bool AnimationWriter::failed(int errorNumber) {
  return fail(std::strerror(errorNumber));
}

void AnimationWriter::hold(const CapturedFrame& frame, uint64_t ms) {
  held_.pixels = frame.pixels;
  held_.dac = frame.dac;
  heldClockNs_ = frame.clockNs;
  heldMs_ = ms;
}

bool AnimationWriter::write(const CapturedFrame& frame) {
  if (!error_.empty()) return false;
  const uint64_t presented = presentationNs(framesPerSecond_, frame.clockNs);
  if (!started_) {
    started_ = true;
    firstNs_ = presented;
    hold(frame, 0);
    return true;
  }
  const uint64_t ms = nearestMilliseconds(presented - firstNs_);
  // Only the newer of two frames too close together stays on the screen.
  if (ms < heldMs_ + kShortestAnimationDelayMs) {
    hold(frame, heldMs_);
    return true;
  }
  if (frame.pixels == held_.pixels && frame.dac == held_.dac) return true;
  if (!writeHeld(held_, ms - heldMs_)) return false;
  hold(frame, ms);
  return true;
}

bool AnimationWriter::finish(uint64_t endClockNs) {
  if (!error_.empty()) return false;
  if (started_) {
    const uint64_t endNs = std::max(endClockNs, slotEndNs(framesPerSecond_, heldClockNs_));
    const uint64_t endMs = nearestMilliseconds(endNs - firstNs_);
    if (!writeHeld(held_, std::max<uint64_t>(1, endMs > heldMs_ ? endMs - heldMs_ : 0))) {
      return false;
    }
  }
  return complete();
}

}  // namespace mode13::host
