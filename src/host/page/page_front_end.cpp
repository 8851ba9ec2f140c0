// The page backend: pictures out as RGBA, key bytes and the user's requests in, and the browser's
// turns.
#include "host/page/page_front_end.h"

#include <algorithm>
#include <cstdio>

namespace mode13::host {

namespace {

// Red in the lowest byte of each word: on a little-endian machine (WebAssembly is one) the words
// are the red, green, blue, alpha bytes that a canvas takes.
constexpr PixelLayout rgbaBytes{0, 8, 16, 0xFF000000u};

// The page's rate is the median of its first animation frames' intervals.
constexpr size_t rateSamples = 31;
constexpr size_t keptPictures = 8;

// How long a tap's key stays down at least: presented frames, or clock time without a frame.
constexpr uint64_t kTapFrames = 2;
constexpr uint64_t kTapQuietNs = 100'000'000;
constexpr uint8_t kExtendedPrefix = 0xE0;

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PageFrontEnd::PageFrontEnd(const PageHost& host, ClockKind clock) : host_(host), clock_(clock) {
  converter_.layout = rgbaBytes;
  rgba_.fill(rgbaBytes.opaqueBits);
}

void PageFrontEnd::show(const VideoPicture& picture) {
  const bool newFrame = picture.frameNumber != latest_.frameNumber;
  if (newFrame) lastFrameClockNs_ = clockNs();
  // Shown as it is presented, a new frame is one past the furthest the machine counts yet.
  if (machine_ != nullptr && picture.frameNumber >= machine_->furthestFrame()) {
    furthestClockNs_ = picture.clockNs;
  }
  latest_ = picture;
  // The browser's wall time: the paced machine time's, or the real clock's moved to its base.
  const auto wall = static_cast<int64_t>(host_.wallNs());
  if (clock_ == ClockKind::machine) {
    latest_.wallDueNs = pacer_.anchored
                            ? static_cast<int64_t>(pacer_.wallAnchorNs + picture.clockNs) -
                                  static_cast<int64_t>(pacer_.machineAnchorNs)
                            : wall;
  } else {
    latest_.wallDueNs = wall - (steadyNs() - picture.wallDueNs);
  }
  if (newFrame && picture.frameNumber != 0) {
    chooser_.framePresented({picture.frameNumber, picture.clockNs, latest_.wallDueNs});
  }
  recent_.push_back(latest_);
  while (recent_.size() > keptPictures) recent_.pop_front();
  if (followsNewest()) draw(latest_);
  if (host_.pictureChanged != nullptr) host_.pictureChanged();
}

void PageFrontEnd::draw(const VideoPicture& picture) {
  picture_ = picture;
  convertPicture(converter_, picture_, rgba_.data(), 320);
  ++generation_;
}

void PageFrontEnd::learnRate(int64_t refreshNs) {
  refreshTimes_.push_back(refreshNs);
  if (refreshTimes_.size() < rateSamples + 1) return;
  std::vector<int64_t> intervals;
  for (size_t i = 1; i < refreshTimes_.size(); ++i) {
    intervals.push_back(refreshTimes_[i] - refreshTimes_[i - 1]);
  }
  std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
  const int64_t median = intervals[intervals.size() / 2];
  const DisplayRate rate = displayRate(median > 0 ? 1e9 / static_cast<double>(median) : 0);
  const MotionPlan plan = planMotion(asked_, rate.hz, framesPerSecond_);
  rateKnown_ = true;
  refreshClock_ = RefreshClock{1e9 / rate.hz};
  chooser_.setPlan(plan);
  driving_ = plan.motion == Motion::smooth && clock_ == ClockKind::machine;
  if (traceDisplay_) traceEvents_.push_back(describeMotion(rate, asked_, plan));
}

bool PageFrontEnd::refresh(double timestampMs) {
  const auto now = static_cast<int64_t>(timestampMs * 1e6);
  refreshed_ = true;
  if (!rateKnown_) learnRate(now);
  const Refresh refresh = nextRefresh(refreshClock_, now);
  const uint64_t chosen = chooser_.frameFor(refresh);
  const VideoPicture* pick = nullptr;
  for (const VideoPicture& picture : recent_) {
    if (picture.frameNumber <= chosen) pick = &picture;
  }
  // Frames that come faster than the pictures kept (fps=0): the oldest kept is the nearest.
  if (pick == nullptr && !recent_.empty()) pick = &recent_.front();
  // The newest picture of the chosen frame: a palette or mode change shown after the frame
  // belongs to it. Pictures are compared by what the machine changed since the last drawn.
  if (followsNewest()) pick = &latest_;
  const bool changed =
      pick != nullptr && (pick->frameNumber != picture_.frameNumber ||
                          pick->paused != picture_.paused || pick->clockNs != picture_.clockNs);
  if (changed) draw(*pick);
  if (traceDisplay_) {
    if (firstRefreshNs_ < 0) firstRefreshNs_ = now;
    char text[96];
    std::snprintf(text, sizeof text, "refresh %llu frame %llu at %.3f ms",
                  static_cast<unsigned long long>(refresh.index),
                  static_cast<unsigned long long>(picture_.frameNumber),
                  static_cast<double>(now - firstRefreshNs_) / 1e6);
    traceEvents_.push_back(text);
  }
  return changed;
}

// Smooth motion: the machine's time goes no further than the refreshes allow; the browser's
// turns meanwhile bring the animation frames. A hidden page has none: it pauses instead.
void PageFrontEnd::waitForRefreshes(uint64_t machineNs) {
  chooser_.machineAt(machineNs);
  // The page ends the wait at each refresh; the bound only keeps a lost one short.
  constexpr uint64_t refreshWaitNs = 20'000'000;
  while (machineNs > chooser_.machineTimeAllowed() && !hidden_) {
    host_.wait(refreshWaitNs);
    noteTurn(pacer_, host_.wallNs());
    chooser_.machineAt(machineNs);
  }
  // Wall pacing takes up from here once the refreshes no longer drive the machine.
  pacer_.anchored = false;
}

void PageFrontEnd::collectInput(FrontEndInput& input) {
  // While the machine runs on to a frame (a step back, the timeline's), what the user does waits
  // until it stands there: the machine would drop it, and a choice of the timeline's would start
  // the run on again. The machine goes to the frame chosen as it takes the input: keys with it
  // would be lost, so they wait too.
  const bool runningOn = machine_ != nullptr && machine_->runningAgain();
  if (!runningOn && !handOverRequests(input)) {
    const size_t handedBefore = input.keyBytes.size();
    handOverKeyBytes(input.keyBytes);
    if (input.keyBytes.size() > handedBefore) {
      keyFrame_ = latest_.frameNumber;
      ++keyHandOvers_;
    }
  }
  for (std::string& event : traceEvents_) input.traceEvents.push_back(std::move(event));
  traceEvents_.clear();
  if (clock_ != ClockKind::machine) {
    giveTurn(busyTurn(pacer_, host_.wallNs()));
    return;
  }
  // Running again to step back, the machine catches up on time already played: at full speed,
  // with the browser's turns, and wall pacing takes up from where it stands.
  if (machine_ != nullptr && machine_->runningAgain()) {
    pacer_.anchored = false;
    giveTurn(busyTurn(pacer_, host_.wallNs()));
    return;
  }
  // The machine clock never naps, so its pace is kept here, where the machine asks for input
  // about once per millisecond of its time.
  const uint64_t machineNs =
      machine_ != nullptr ? static_cast<uint64_t>(machine_->clockSeconds() * 1e9) : 0;
  chooser_.machineAt(machineNs);
  if (driving_) {
    waitForRefreshes(machineNs);
    return;
  }
  giveTurn(paceMachineTime(pacer_, machineNs, host_.wallNs()));
}

void PageFrontEnd::pace(std::chrono::steady_clock::time_point until) {
  // Paused for a hidden page: nothing to do until it is seen again.
  if (hidden_ && latest_.paused) {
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
  if (hidden_) draw(latest_);
  // Two toggles that the machine has not taken yet cancel out.
  if (hidden && !pausedForHiding_ && !latest_.paused) {
    pushControl(MachineControl::togglePause);
    pausedForHiding_ = true;
  } else if (!hidden && pausedForHiding_) {
    pushControl(MachineControl::togglePause);
    pausedForHiding_ = false;
  }
}

void PageFrontEnd::standAt(uint64_t frame, bool preview) {
  if (frame == 0) return;
  if (!requests_.empty() && requests_.back().standAt != 0) requests_.pop_back();
  requests_.push_back({MachineControl::togglePause, frame, preview});
}

// In order, up to the first that sends the machine elsewhere: it goes there as it takes the
// input, and what came with it would be dropped. A stand goes alone, once the controls before it
// are taken; true when it went.
bool PageFrontEnd::handOverRequests(FrontEndInput& input) {
  while (!requests_.empty()) {
    const Request request = requests_.front();
    if (request.standAt != 0) {
      if (!input.controls.empty()) return false;
      requests_.pop_front();
      input.standAtFrame = request.standAt;
      input.previewOnly = request.preview;
      return true;
    }
    requests_.pop_front();
    input.controls.push_back(request.control);
    if (request.control == MachineControl::stepBack || request.control == MachineControl::rewind) {
      break;
    }
  }
  return false;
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
  const uint64_t frame = latest_.frameNumber;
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
