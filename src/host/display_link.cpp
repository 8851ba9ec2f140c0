// The hand-over between the machine and a front end on a thread of its own.
#include "host/display_link.h"

#include <utility>

namespace mode13::host {

namespace {

// Enough pictures for the frames a refresh may still choose among: smooth motion's lead, true
// speed's latency, and the palette and mode changes shown between frames.
constexpr size_t keptPictures = 8;

}  // namespace

void DisplayLink::show(const VideoPicture& picture) {
  std::lock_guard lock(mutex_);
  const bool newFrame =
      pictures_.empty() || pictures_.back().picture.frameNumber != picture.frameNumber;
  if (pictures_.size() == keptPictures) {
    Shown reused = std::move(pictures_.front());
    pictures_.pop_front();
    pictures_.push_back(std::move(reused));
  } else {
    pictures_.emplace_back();
  }
  pictures_.back().picture = picture;
  pictures_.back().generation = ++generation_;
  if (newFrame && picture.frameNumber != 0) {
    chooser_.framePresented({picture.frameNumber, picture.clockNs, picture.wallDueNs});
  }
}

void DisplayLink::collectInput(FrontEndInput& input) {
  std::lock_guard lock(mutex_);
  input.keyBytes.insert(input.keyBytes.end(), keyBytes_.begin(), keyBytes_.end());
  keyBytes_.clear();
  input.controls.insert(input.controls.end(), controls_.begin(), controls_.end());
  controls_.clear();
  for (std::string& event : traceEvents_) input.traceEvents.push_back(std::move(event));
  traceEvents_.clear();
  input.closeRequested = input.closeRequested || closeRequested_;
}

void DisplayLink::notice(const std::string& text) {
  std::lock_guard lock(mutex_);
  notices_.push_back(text);
}

std::vector<std::string> DisplayLink::takeNotices() {
  std::lock_guard lock(mutex_);
  return std::exchange(notices_, {});
}

void DisplayLink::pace(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mutex_);
  if (!driving_) {
    lock.unlock();
    std::this_thread::sleep_until(until);
    return;
  }
  const uint64_t seen = refreshes_;
  refreshed_.wait_until(lock, until, [&] { return refreshes_ != seen || !driving_; });
}

uint64_t DisplayLink::machineTimeAllowed(uint64_t reachedNs) {
  std::lock_guard lock(mutex_);
  chooser_.machineAt(reachedNs);
  return driving_ ? chooser_.machineTimeAllowed() : UINT64_MAX;
}

void DisplayLink::markFinished() {
  std::lock_guard lock(mutex_);
  finished_ = true;
}

bool DisplayLink::takePicture(VideoPicture& out, uint64_t& lastGeneration) {
  std::lock_guard lock(mutex_);
  if (pictures_.empty() || pictures_.back().generation == lastGeneration) return false;
  out = pictures_.back().picture;
  lastGeneration = pictures_.back().generation;
  return true;
}

void DisplayLink::setMotion(const MotionPlan& plan) {
  {
    std::lock_guard lock(mutex_);
    chooser_.setPlan(plan);
    driving_ = plan.motion == Motion::smooth;
  }
  refreshed_.notify_all();
}

void DisplayLink::stopDriving() {
  {
    std::lock_guard lock(mutex_);
    driving_ = false;
  }
  refreshed_.notify_all();
}

// The newest picture of the chosen frame: a palette or a mode change shown after the frame
// belongs to it, until the next frame comes.
bool DisplayLink::takePictureFor(const Refresh& refresh, VideoPicture& out,
                                 uint64_t& lastGeneration, uint64_t* frame) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    const uint64_t chosen = chooser_.frameFor(refresh);
    ++refreshes_;
    const Shown* pick = nullptr;
    for (const Shown& shown : pictures_) {
      if (shown.picture.frameNumber <= chosen) pick = &shown;
    }
    // Frames that come faster than the pictures kept (--fps 0): the oldest kept is the nearest.
    if (pick == nullptr && !pictures_.empty()) pick = &pictures_.front();
    if (pick != nullptr && pick->generation != lastGeneration) {
      out = pick->picture;
      lastGeneration = pick->generation;
      changed = true;
    }
    if (frame != nullptr) *frame = pick != nullptr ? pick->picture.frameNumber : 0;
  }
  refreshed_.notify_all();
  return changed;
}

void DisplayLink::pushKeyBytes(const std::vector<uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  keyBytes_.insert(keyBytes_.end(), bytes.begin(), bytes.end());
}

void DisplayLink::pushControl(MachineControl control) {
  std::lock_guard lock(mutex_);
  controls_.push_back(control);
}

void DisplayLink::pushTraceEvent(std::string event) {
  std::lock_guard lock(mutex_);
  traceEvents_.push_back(std::move(event));
}

void DisplayLink::requestClose() {
  std::lock_guard lock(mutex_);
  closeRequested_ = true;
}

bool DisplayLink::finished() {
  std::lock_guard lock(mutex_);
  return finished_;
}

}  // namespace mode13::host
