// The page backend: pictures out as RGBA, key bytes in, and the browser's turns.
#include "host/page/page_front_end.h"

#include <algorithm>

namespace mode13::host {

namespace {

// Red in the lowest byte of each word: on a little-endian machine (WebAssembly is one) the words
// are the red, green, blue, alpha bytes that a canvas takes.
constexpr PixelLayout rgbaBytes{0, 8, 16, 0xFF000000u};

}  // namespace

PageFrontEnd::PageFrontEnd(const PageHost& host, ClockKind clock) : host_(host), clock_(clock) {
  converter_.layout = rgbaBytes;
  rgba_.fill(rgbaBytes.opaqueBits);
}

void PageFrontEnd::show(const VideoPicture& picture) {
  picture_ = picture;
  convertPicture(converter_, picture_, rgba_.data(), 320);
  ++generation_;
  if (host_.pictureChanged != nullptr) host_.pictureChanged();
}

void PageFrontEnd::collectInput(FrontEndInput& input) {
  if (!keyBytes_.empty()) {
    input.keyBytes.insert(input.keyBytes.end(), keyBytes_.begin(), keyBytes_.end());
    keyBytes_.clear();
    keyFrame_ = picture_.frameNumber;
    ++keyHandOvers_;
  }
  input.controls.insert(input.controls.end(), controls_.begin(), controls_.end());
  controls_.clear();
  if (clock_ != ClockKind::machine) {
    giveTurn(busyTurn(pacer_, host_.wallNs()));
    return;
  }
  // The machine clock never naps, so its pace is kept here, where the machine asks for input
  // about once per millisecond of its time.
  const uint64_t machineNs =
      machine_ != nullptr ? static_cast<uint64_t>(machine_->clockSeconds() * 1e9) : 0;
  giveTurn(paceMachineTime(pacer_, machineNs, host_.wallNs()));
}

void PageFrontEnd::pace(std::chrono::steady_clock::time_point until) {
  // Paused for a hidden page: nothing to do until it is seen again.
  if (hidden_ && picture_.paused) {
    host_.waitUntilSeen();
    noteTurn(pacer_, host_.wallNs());
    return;
  }
  const auto ahead = until - std::chrono::steady_clock::now();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ahead).count();
  if (ns <= 0) {
    giveTurn(busyTurn(pacer_, host_.wallNs()));
    return;
  }
  giveTurn({true, std::max(static_cast<uint64_t>(ns), shortestWaitNs)});
}

void PageFrontEnd::setHidden(bool hidden) {
  hidden_ = hidden;
  // Two toggles that the machine has not taken yet cancel out.
  if (hidden && !pausedForHiding_ && !picture_.paused) {
    controls_.push_back(MachineControl::togglePause);
    pausedForHiding_ = true;
  } else if (!hidden && pausedForHiding_) {
    controls_.push_back(MachineControl::togglePause);
    pausedForHiding_ = false;
  }
}

void PageFrontEnd::pushKeyBytes(const uint8_t* bytes, size_t count) {
  keyBytes_.insert(keyBytes_.end(), bytes, bytes + count);
}

void PageFrontEnd::giveTurn(PaceStep step) {
  if (!step.yield) return;
  host_.wait(step.waitNs);
  noteTurn(pacer_, host_.wallNs());
}

}  // namespace mode13::host
