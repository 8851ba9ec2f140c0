// The page backend: pictures out as RGBA, key bytes in, and the browser's turns.
#include "host/page/page_front_end.h"

#include <algorithm>

namespace mode13::host {

namespace {

// Red in the lowest byte of each word: on a little-endian machine (WebAssembly is one) the words
// are the red, green, blue, alpha bytes that a canvas takes.
constexpr PixelLayout rgbaBytes{0, 8, 16, 0xFF000000u};

// How long a tap's key stays down at least: presented frames, or clock time without a frame.
constexpr uint64_t kTapFrames = 2;
constexpr uint64_t kTapQuietNs = 100'000'000;
constexpr uint8_t kExtendedPrefix = 0xE0;

}  // namespace

PageFrontEnd::PageFrontEnd(const PageHost& host, ClockKind clock) : host_(host), clock_(clock) {
  converter_.layout = rgbaBytes;
  rgba_.fill(rgbaBytes.opaqueBits);
}

void PageFrontEnd::show(const VideoPicture& picture) {
  if (picture.frameNumber != picture_.frameNumber) lastFrameClockNs_ = clockNs();
  picture_ = picture;
  convertPicture(converter_, picture_, rgba_.data(), 320);
  ++generation_;
  if (host_.pictureChanged != nullptr) host_.pictureChanged();
}

void PageFrontEnd::collectInput(FrontEndInput& input) {
  const size_t handedBefore = input.keyBytes.size();
  handOverKeyBytes(input.keyBytes);
  if (input.keyBytes.size() > handedBefore) {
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

uint64_t PageFrontEnd::clockNs() const {
  return machine_ != nullptr ? static_cast<uint64_t>(machine_->clockSeconds() * 1e9)
                             : host_.wallNs();
}

// In order, up to the first release whose press has not been shown long enough yet.
void PageFrontEnd::handOverKeyBytes(std::vector<uint8_t>& out) {
  const uint64_t frame = picture_.frameNumber;
  const uint64_t now = clockNs();
  size_t taken = 0;
  bool extended = false;
  for (size_t i = 0; i < keyBytes_.size(); ++i) {
    const uint8_t byte = keyBytes_[i];
    if (byte == kExtendedPrefix) {
      extended = true;  // goes with the byte after it
      continue;
    }
    std::optional<Press>& press = pressed_[(extended ? 0x80 : 0) | (byte & 0x7F)];
    extended = false;
    if ((byte & 0x80) == 0) {
      if (!press) press = Press{frame, now};  // a repeat keeps the first press's moment
    } else if (press) {
      const uint64_t quietSince = std::max(press->clockNs, lastFrameClockNs_);
      if (frame < press->frame + kTapFrames && now < quietSince + kTapQuietNs) break;
      press.reset();
    }
    taken = i + 1;
  }
  out.insert(out.end(), keyBytes_.begin(), keyBytes_.begin() + static_cast<ptrdiff_t>(taken));
  keyBytes_.erase(keyBytes_.begin(), keyBytes_.begin() + static_cast<ptrdiff_t>(taken));
}

void PageFrontEnd::giveTurn(PaceStep step) {
  if (!step.yield) return;
  host_.wait(step.waitNs);
  noteTurn(pacer_, host_.wallNs());
}

}  // namespace mode13::host
