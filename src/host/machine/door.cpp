// The machine's door: where the front end's input is taken, logged and handed on, where a
// replayed input log hands its inputs in at the times and in the states they came, and where a
// step back starts.
#include <string>
#include <utility>

#include "host/machine/core.h"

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

void Machine::Impl::logTaken(DoorInput input) {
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
  for (const MachineControl control : input.controls) {
    if (control == MachineControl::stepBack) {
      stepBack();
      continue;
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

// Only the machine clock makes the same run twice. The frame to stand at is the one before the
// frame shown; while the run is being run again, the one before the frame it is heading for.
void Machine::Impl::stepBack() {
  if (escRequestHandled_) return;  // the run is ending
  if (clock.kind() != ClockKind::machine) {
    if (!stepBackRefusalShown_ && options.frontEnd != nullptr) {
      stepBackRefusalShown_ = true;
      options.frontEnd->notice(
          "stepping back needs --clock machine: under the real clock a run cannot be run again");
    }
    return;
  }
  const uint64_t shown = seekUntilFrame != 0 ? seekUntilFrame : presentation.framesPresented();
  if (shown < 2) return;  // nothing comes before the first frame
  throw SteppedBack{shown - 1};
}

}  // namespace mode13::host
