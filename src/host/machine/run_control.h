// Pause and step: whether the machine stands still, the step under way, and the scripted pause
// and step requests in the order they were given. State only: the core holds the program at a
// point of contact while the machine is paused, with the clock stopped.
#pragma once

#include <cstdint>
#include <deque>

#include "host/front_end.h"
#include "host/machine.h"

namespace mode13::host {

class RunControl {
 public:
  // Starting paused is a step to the first frame: the program runs until it is presented.
  explicit RunControl(bool startPaused);

  void schedule(KeyEventTime at, MachineControl control) { scheduled_.push_back({at, control}); }
  // A request from a front end, taken at once.
  void request(MachineControl control, uint64_t framesPresented);
  // While running: takes the scripted requests that are due, up to one that pauses or steps.
  void takeDue(uint64_t now, uint64_t framesPresented);
  // While paused: takes the next scripted request at once, whatever its time (the clock stands
  // still, so no time could come).
  void takeNextWhilePaused(uint64_t framesPresented);
  // Frame `frame` was presented: a step that was waiting for it stands still there.
  void framePresented(uint64_t frame);
  // A step back stands still here, whatever the state was. The run forks here and the user has
  // the controls: the script's pauses and steps still to come are dropped, or the next would be
  // taken at once (see takeNextWhilePaused) and run the machine on from where it stood.
  void hold() {
    if (released_) return;
    state_ = State::paused;
    scheduled_.clear();
  }
  // The run is ending (Esc is held for a close or a signal): run on and take no more requests.
  void release();

  // The program must be held where it is.
  bool paused() const { return state_ == State::paused; }
  // Paused, or stepping from a pause: what a front end shows as paused.
  bool holding() const { return state_ != State::running; }
  // Nothing scheduled and running freely: the core's fast path at every point of contact.
  bool idle() const { return state_ == State::running && scheduled_.empty(); }
  bool anyScheduled() const { return !scheduled_.empty(); }
  // A scripted request that falls due at a clock time, not after a frame.
  bool anyTimedScheduled() const;
  // The earliest frame after which a scripted request falls due, or never.
  uint64_t firstFrameAwaited() const;

 private:
  enum class State { running, paused, stepping };
  struct Scheduled {
    KeyEventTime at;
    MachineControl control;
  };
  std::deque<Scheduled> scheduled_;
  State state_ = State::running;
  uint64_t stepUntilFrame_ = 0;
  bool released_ = false;
};

}  // namespace mode13::host
