// The machine's door: where the front end's input is taken, logged and handed on, where a
// replayed input log hands its inputs in at the times and in the states they came, and where a
// step back starts.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "host/machine/core.h"
#include "host/machine/history.h"

namespace mode13::host {

namespace {

// While the machine stands still its clock does, so every input that came during a pause carries
// the same time: those are taken at the pause's polls; an input that came while it ran is taken
// at the first poll of the running machine at its time. A log that does not fit the run (written
// by hand, or under other options) goes on all the same: a late input is taken at the next poll,
// and a machine that stands still with nothing due takes the next input at once, as a key
// script's pause and step are taken, since no time could come.
bool dueAt(const DoorInput& input, uint64_t now, bool pollWhilePaused) {
  if (pollWhilePaused || !input.whilePaused) return input.clockNs <= now;
  return input.clockNs < now;
}

}  // namespace

// An input given where a timeline's preview stands makes the run go on from there: it forks.
void Machine::Impl::logTaken(DoorInput input) {
  if (history.previewAt != 0) forkAt(history.previewAt);
  input.clockNs = clock.now();
  input.framesPresented = presentation.framesPresented();
  history.taken.push_back(input);
  if (options.inputLog != nullptr) options.inputLog->taken(input);
}

void Machine::Impl::takeFrontEndInput(bool whilePaused) {
  FrontEndInput input;
  options.frontEnd->collectInput(input);
  for (const std::string& event : input.traceEvents) trace.event(event);
  if (!input.closeRequested || closeHandled_) input.closeRequested = false;
  if (input.closeRequested) {
    closeHandled_ = true;
    escRequested.store(true);
  }
  // While a log is replayed the keys are the log's; the user may still leave or step back.
  const bool replaying = !replay.empty();
  if (!replaying && !input.keyBytes.empty()) {
    DoorInput keys;
    keys.kind = DoorInput::Kind::keys;
    keys.whilePaused = whilePaused;
    keys.bytes = input.keyBytes;
    logTaken(std::move(keys));
    keyboard.queueBytes(clock.now(), input.keyBytes);
  }
  if (input.standAtFrame != 0) {
    const uint64_t frame = std::min(input.standAtFrame, history.furthestFrame);
    if (frame != 0) goBackTo(frame, !input.previewOnly);
  }
  for (const MachineControl control : input.controls) {
    switch (control) {
      case MachineControl::stepBack:
        history.rewind.active = false;
        stepBack();
        continue;
      case MachineControl::rewind:
        startRewind();
        continue;
      case MachineControl::stopRewind:
        history.rewind.active = false;
        continue;
      case MachineControl::togglePause:
      case MachineControl::step:
        history.rewind.active = false;
        break;
    }
    if (replaying) continue;
    DoorInput request;
    request.kind = DoorInput::Kind::control;
    request.whilePaused = whilePaused;
    request.control = control;
    logTaken(request);
    runControl.request(control, presentation.framesPresented());
  }
}

bool Machine::Impl::takeReplayed(bool whilePaused) {
  bool took = false;
  while (!replay.empty()) {
    DoorInput& input = replay.front();
    if (input.kind == DoorInput::Kind::holdAfterFrame) {
      // Taken after its frame (takeReplayedHold); here only when the run went elsewhere: late,
      // or before its frame by a machine that stands still and so could never reach it.
      const bool unreachable = whilePaused && !took;
      if (presentation.framesPresented() < input.framesPresented && !unreachable) break;
      holdAtReplayedHold();
      took = true;
      continue;
    }
    if (!dueAt(input, clock.now(), whilePaused) && (took || !whilePaused)) break;
    DoorInput taken = std::move(input);
    replay.pop_front();
    took = true;
    taken.whilePaused = whilePaused;  // where it was taken, should the log not fit the run
    if (logReplayed) logTaken(taken);
    switch (taken.kind) {
      case DoorInput::Kind::keys:
        keyboard.queueBytes(clock.now(), taken.bytes);
        break;
      case DoorInput::Kind::control:
        if (taken.control != MachineControl::stepBack) {
          runControl.request(taken.control, presentation.framesPresented());
        }
        break;
      case DoorInput::Kind::end:
        if (!escRequestHandled_) holdEscToEnd();
        break;
      case DoorInput::Kind::holdAfterFrame:
        break;
    }
  }
  return took;
}

// A step back left the run standing still after this frame; running it again stands still there.
void Machine::Impl::takeReplayedHold() {
  if (replay.empty()) return;
  const DoorInput& input = replay.front();
  if (input.kind != DoorInput::Kind::holdAfterFrame ||
      presentation.framesPresented() < input.framesPresented) {
    return;
  }
  holdAtReplayedHold();
}

// The hold at the front of the replay: kept in the history (and the log) as it was, and the
// machine stands still.
void Machine::Impl::holdAtReplayedHold() {
  const DoorInput hold = replay.front();
  replay.pop_front();
  if (logReplayed) {
    history.taken.push_back(hold);
    if (options.inputLog != nullptr) options.inputLog->taken(hold);
  }
  runControl.hold();
}

// The frame to stand at is the one before the frame shown; while the run is running on to a
// frame, the one before the frame it is heading for.
void Machine::Impl::stepBack() {
  const uint64_t shown = seekUntilFrame != 0 ? seekUntilFrame : presentation.framesPresented();
  if (shown < 2) {  // nothing comes before the first frame
    history.rewind.active = false;
    return;
  }
  goBackTo(shown - 1, true);
}

// Only the machine clock makes the same run twice.
void Machine::Impl::goBackTo(uint64_t frame, bool fork) {
  if (escRequestHandled_) return;  // the run is ending
  if (clock.kind() != ClockKind::machine) {
    history.rewind.active = false;
    if (!stepBackRefusalShown_ && options.frontEnd != nullptr) {
      stepBackRefusalShown_ = true;
      options.frontEnd->notice(
          "stepping back needs --clock machine: under the real clock a run cannot be run again");
    }
    return;
  }
  throw SteppedBack{frame, fork};
}

// A rewind goes back from where the run stands: from a running machine at once.
void Machine::Impl::startRewind() {
  if (history.rewind.active) return;
  history.rewind = {true, std::chrono::steady_clock::now(), lastFrameNs_};
  if (!runControl.paused()) stepBack();
}

std::chrono::steady_clock::time_point Machine::Impl::rewindStepDue() const {
  const History::Rewind& rewind = history.rewind;
  return rewind.wallOrigin + std::chrono::nanoseconds(rewind.clockOrigin - lastFrameNs_);
}

// Standing still at a frame, a rewind goes on to the one before once this one has been up as long
// as it was going forwards. Fallen far behind (a slow host), it goes on from where it stands
// rather than rushing through frames to catch up.
void Machine::Impl::rewindIfDue() {
  if (!history.rewind.active) return;
  constexpr auto catchUpLimit = std::chrono::nanoseconds(pacedLagLimitNs);
  const auto now = std::chrono::steady_clock::now();
  const auto due = rewindStepDue();
  if (now < due) return;
  if (now > due + catchUpLimit) history.rewind.wallOrigin += now - due;
  stepBack();
}

}  // namespace mode13::host
