// Pause and step as a small state machine over presented frames and scripted requests.
#include "host/machine/run_control.h"

#include <algorithm>

#include "host/machine/time.h"

namespace mode13::host {

namespace {

bool due(const KeyEventTime& at, uint64_t now, uint64_t framesPresented) {
  if (at.kind == KeyEventTime::Kind::afterFrame) return framesPresented >= at.frame;
  const double seconds = std::max(0.0, at.seconds) + std::max(0.0, at.delaySeconds);
  return now >= static_cast<uint64_t>(seconds * nsPerSecond + 0.5);
}

}  // namespace

RunControl::RunControl(bool startPaused) {
  if (startPaused) {
    state_ = State::stepping;
    stepUntilFrame_ = 1;
  }
}

void RunControl::request(MachineControl control, uint64_t framesPresented) {
  if (released_) return;
  switch (control) {
    case MachineControl::togglePause:
      // A step belongs to the pause it came from: toggling during one resumes.
      state_ = state_ == State::running ? State::paused : State::running;
      return;
    case MachineControl::step:
      // Steps asked for faster than frames come add up.
      stepUntilFrame_ = state_ == State::stepping ? stepUntilFrame_ + 1 : framesPresented + 1;
      state_ = State::stepping;
      return;
    case MachineControl::stepBack:  // the machine's own: it goes back in the run
    case MachineControl::rewind:
    case MachineControl::stopRewind:
      return;
  }
}

void RunControl::takeDue(uint64_t now, uint64_t framesPresented) {
  while (state_ == State::running && !scheduled_.empty() &&
         due(scheduled_.front().at, now, framesPresented)) {
    const MachineControl control = scheduled_.front().control;
    scheduled_.pop_front();
    request(control, framesPresented);
  }
}

void RunControl::takeNextWhilePaused(uint64_t framesPresented) {
  if (state_ != State::paused || scheduled_.empty()) return;
  const MachineControl control = scheduled_.front().control;
  scheduled_.pop_front();
  request(control, framesPresented);
}

void RunControl::framePresented(uint64_t frame) {
  if (state_ == State::stepping && frame >= stepUntilFrame_) state_ = State::paused;
}

bool RunControl::anyTimedScheduled() const {
  return std::any_of(scheduled_.begin(), scheduled_.end(),
                     [](const Scheduled& s) { return s.at.kind == KeyEventTime::Kind::seconds; });
}

uint64_t RunControl::firstFrameAwaited() const {
  uint64_t first = never;
  for (const Scheduled& s : scheduled_) {
    if (s.at.kind == KeyEventTime::Kind::afterFrame) first = std::min(first, s.at.frame);
  }
  return first;
}

void RunControl::release() {
  released_ = true;
  state_ = State::running;
  scheduled_.clear();
}

}  // namespace mode13::host
