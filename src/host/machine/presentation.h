// Presented frames: their count, their pacing to at most one per frame slot (the retrace at the
// default 70 frames per second), their trace line, the observers of every frame, and what the
// front end is shown, at frames and at retraces between them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host/front_end.h"
#include "host/machine/clock.h"
#include "host/machine/memory.h"
#include "host/machine/trace.h"
#include "host/machine/vga.h"

namespace mode13::host {

// What presentation holds of the run, as a snapshot of the machine keeps it: the frames counted
// and where they and the retraces were last shown. Not what the front end was shown (the front end
// is not the machine's, and a snapshot is put back with the picture held), nor the observers, who
// see each frame number once whatever the run goes back to.
struct PresentationState {
  uint64_t framesPresented_ = 0;
  int64_t lastFrameSlot_ = -1;
  uint64_t lastShownRetrace_ = 0;
};

class Presentation : private PresentationState {
 public:
  Presentation(Vga& vga, AddressSpace& memory, Clock& clock, Trace& trace, FrontEnd* frontEnd,
               uint32_t framesPerSecond)
      : vga_(vga),
        memory_(memory),
        clock_(clock),
        trace_(trace),
        frontEnd_(frontEnd),
        framesPerSecond_(framesPerSecond) {}

  // A whole frame is in the VGA window: waits for its slot, then traces it, shows it and hands
  // it to the observers. Returns its number (from 1).
  uint64_t frameWritten();
  // At each emulated retrace the front end gets the screen if it changed since it was last shown
  // (a clear, a mode change, a palette).
  void atRetrace() {
    if (frontEnd_ != nullptr && !held_) showIfChangedAtRetrace();
  }
  // The earliest clock time from which atRetrace may show the screen (now: at the next call),
  // or `never`.
  uint64_t nextShowFrom(uint64_t now) const {
    if (frontEnd_ == nullptr || held_) return never;
    const uint64_t k = retraceCadence.indexAt(now);
    return k == lastShownRetrace_ ? retraceCadence.start(k + 1) : now;
  }
  // Shows the screen now (after a mode set).
  void showNow();
  // The machine stands still, or runs on: the front end is shown the picture it has, marked.
  void setPaused(bool paused);

  // While held the front end keeps the picture it has: the run runs on to where it went back to.
  void hold(bool held) { held_ = held; }

  void addObserver(std::function<void(const PresentedFrame&)> observer) {
    observers_.push_back(std::move(observer));
  }
  // The observers of the run before a step back, which have seen frames up to the furthest one
  // that was presented: those are not handed to them again.
  void takeObserversFrom(Presentation& before) {
    observers_ = std::move(before.observers_);
    framesObserved_ = before.framesObserved_;
  }
  uint64_t framesPresented() const { return framesPresented_; }

  const PresentationState& state() const { return *this; }
  // The frame that the run goes on to is shown as it is, running or not: the pause that the front
  // end still shows is the one the run left.
  void restore(const PresentationState& state) {
    PresentationState::operator=(state);
    shown_.paused = false;
  }

 private:
  void showIfChangedAtRetrace();
  uint64_t slotIndex(uint64_t t) const;
  uint64_t slotStart(uint64_t k) const;
  const uint8_t* textCells() { return memory_.at(textSegment, 0); }

  Vga& vga_;
  AddressSpace& memory_;
  Clock& clock_;
  Trace& trace_;
  FrontEnd* frontEnd_;
  uint32_t framesPerSecond_;
  std::vector<std::function<void(const PresentedFrame&)>> observers_;
  VideoPicture shown_;
  uint64_t framesObserved_ = 0;
  bool held_ = false;
};

}  // namespace mode13::host
