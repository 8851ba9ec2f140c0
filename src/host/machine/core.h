// The machine's core: the devices wired together, the points of contact at which the program
// meets them, interrupt delivery, and the waits of a program that only polls. Shared by the
// Machine class, the platform operations and the snapshots; nothing else includes it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "host/machine.h"
#include "host/machine/bios.h"
#include "host/machine/clock.h"
#include "host/machine/keyboard.h"
#include "host/machine/memory.h"
#include "host/machine/pic.h"
#include "host/machine/pit.h"
#include "host/machine/presentation.h"
#include "host/machine/processor.h"
#include "host/machine/run_control.h"
#include "host/machine/trace.h"
#include "host/machine/vga.h"

namespace mode13::host {

// Under the machine clock every point of contact costs this much virtual time, so that no loop of
// the program can stand time still; idle waits jump ahead instead of crawling.
constexpr uint64_t contactCostNs = 1000;

// This many points of contact in a row without a presented frame or a delivered interrupt mean
// the program is busy-waiting (the tunnel polls six times per frame; a wait loop thousands).
constexpr uint32_t idleContactLimit = 100;

// A block of the program's module state (see ProgramImage::visitState).
struct ProgramStateBlock {
  const char* name = nullptr;
  void* bytes = nullptr;
  size_t size = 0;
};

struct MachineSnapshot;

// How the run ends: thrown by DOS terminate and by the timeout, caught by Machine::run. The
// program itself has no handler for it.
struct RunEnded {
  uint8_t returnCode = 0;
  bool timedOut = false;
  std::optional<StuckRun> stuck;
};

// A headless run whose program has only polled for this long without presenting a frame or being
// handed a key, with nothing timed still to come, can never go on (see StuckRun). Long enough for
// any wait of the program's own: only a key held by a script keeps it from its frames.
constexpr uint64_t stuckRunQuietNs = 60 * 1'000'000'000ull;

// Thrown at the door by a step back, caught by Machine::run, which goes back to just after
// presented frame `frame` and stands still there; `fork` drops what came after it (a step back),
// or keeps it for a timeline to go to again (its preview).
struct SteppedBack {
  uint64_t frame = 0;
  bool fork = true;
};

// What the core holds of the run beside its devices, as a snapshot of the machine keeps it: the
// processor, the program's progress, and the core's own bookkeeping of the points of contact.
struct CoreState {
  ProcessorState cpu;
  ProgramProgress progress;
  uint64_t seenVectorBytes_ = 0;  // vectors 08h and 09h as last seen: the table's eight bytes
  std::vector<InterruptHandler> programHandlers_;  // by their slot in the code segment
  bool escRequestHandled_ = false;
  uint64_t nextInputPoll_ = 0;
  bool closeHandled_ = false;
  uint32_t idleContacts_ = 0;
  uint64_t lastDeliveryContact_ = 0;  // the point of contact that last let an interrupt in
  uint64_t lastFrameNs_ = 0;          // the clock time of the last presented frame
  // ... or of the last byte the keyboard controller handed over, whichever is later: a program
  // that waits for a key is still going somewhere while keys come.
  uint64_t lastProgressNs_ = 0;
  bool pauseShown_ = false;  // the front end was last shown the picture as paused
};

struct Machine::Impl : CoreState {
  Impl(const MachineOptions& options, History& history);

  void powerOn();

  // A point of contact between the program and the machine: pending interrupts come in here,
  // and a program that only polls is found out and made to wait for the next event. A polling
  // loop makes thousands of contacts per frame, and nearly all of them find nothing to do: those
  // are told apart with a few tests inline, and everything else takes the whole path through a
  // single call: in the page every call that can reach a wait is instrumented by Asyncify, and
  // each of them costs the inline tests around it.
  void contact() {
    if (cpu.inHandler) return;
    ++progress.contacts;
    ContactStage stage = ContactStage::whole;
    if (quietBeforeSpending()) {
      clock.spend(contactCostNs);
      stage = ContactStage::afterSpending;
      if (quietAt(clock.now())) {
        if (++idleContacts_ <= idleContactLimit || !cpu.interruptsEnabled) return;
        stage = ContactStage::idleWait;
      }
    }
    contactFrom(stage);
  }
  // Passes of a polling loop that would find what its last pass found, made at once (see
  // repeatUnchangedPasses in the program's platform): how many.
  uint32_t repeatQuietPasses(uint32_t contactsPerPass);
  void frameWritten();
  void writePort(uint16_t port, uint8_t value);
  uint8_t readPort(uint16_t port);
  void setVideoMode(uint8_t mode, bool traced);
  void scheduleKeys(KeyEventTime at, std::vector<uint8_t> bytes, bool endsRun = false);
  FarPointer handlerAddress(InterruptHandler handler);
  [[noreturn]] void terminate(uint8_t returnCode);
  // Snapshots (snapshot.cpp): one kept where the run stands, if it is wanted there; one put back.
  void keepSnapshot();
  void restoreSnapshot(const MachineSnapshot& snapshot);
  // Runs on from a snapshot, or from power-on, to stand still after `frame` with the picture held
  // and the trace quiet, handing in the door's inputs from `logPosition` on.
  void seekTo(uint64_t frame, size_t logPosition, bool fork);
  void forkAt(uint64_t frame);

  MachineOptions options;
  Clock clock;
  Trace trace;
  AddressSpace memory;
  DosArena dos;
  Pic pic;
  Pit pit;
  KeyboardController keyboard;
  BiosKeyboard biosKeyboard;
  Vga vga;
  BiosVideo video;
  Presentation presentation;
  RunControl runControl;
  std::array<Device*, 4> devices;  // on the bus

  std::atomic<bool>& escRequested;  // the history's
  std::optional<uint64_t> deadline;

  // The door's inputs still to hand in, from an input log or from the run before a step back
  // (those are in the history already: logReplayed is false), and the frame up to which the
  // program runs again with the picture held and the trace quiet (0: none).
  History& history;
  std::deque<DoorInput> replay;
  bool logReplayed = true;
  bool replayGiven = false;  // a log was handed to this run (Machine::replayAtDoor)
  uint64_t seekUntilFrame = 0;

 private:
  // Nothing for the whole path to do, whatever the time: no key waiting on the program's
  // progress, no changed vector, nothing from outside (a request, a replayed input log), no
  // front end to show retraces to.
  bool quietBeforeSpending() {
    return options.frontEnd == nullptr && replay.empty() && quietInside();
  }
  // What of that stays as it is while the program only polls: no key waiting on its progress,
  // no request from outside, no changed vector (repeatQuietPasses times the rest).
  bool quietInside() {
    return !keyboard.holding() && runControl.idle() && !pauseShown_ &&
           (escRequestHandled_ || !escRequested.load(std::memory_order_relaxed)) &&
           !vectorsChanged();
  }
  // ... and at t neither the timeout nor an interrupt is due.
  bool quietAt(uint64_t t) const {
    return (!deadline || t < *deadline) && !pic.requestDue(t, cpu.interruptsEnabled);
  }
  bool vectorsChanged() {
    uint64_t vectorBytes = 0;  // vectors 08h and 09h, compared at once
    std::memcpy(&vectorBytes, memory.at(0, 0x08 * 4), sizeof vectorBytes);
    return vectorBytes != seenVectorBytes_;
  }
  // Where contact() found something to do: from the start, after spending, or at the busy-wait's
  // limit.
  enum class ContactStage { whole, afterSpending, idleWait };
  void contactFrom(ContactStage stage);
  void contactInFull();
  void contactAfterSpending();
  void waitWhileIdle();

  // The parts of a point of contact. Polling loops make millions of contacts, so each part is an
  // inline test that calls out only when there is something to do.
  void deliverDue() {
    for (;;) {
      const int irq = pic.nextRequest(clock.now(), cpu.interruptsEnabled && !cpu.inHandler);
      if (irq < 0) return;
      idleContacts_ = 0;
      lastDeliveryContact_ = progress.contacts;
      if (irq == KeyboardController::irq) lastProgressNs_ = clock.now();
      pic.accept(irq);
      runHandler(irq);
    }
  }
  void noteVectorChanges() {
    uint64_t vectorBytes = 0;  // vectors 08h and 09h, compared at once
    std::memcpy(&vectorBytes, memory.at(0, 0x08 * 4), sizeof vectorBytes);
    if (vectorBytes != seenVectorBytes_) traceVectorChanges(vectorBytes);
  }
  void pollOutside() {
    if ((!escRequestHandled_ && escRequested.load(std::memory_order_relaxed)) ||
        options.frontEnd != nullptr || !runControl.idle() || pauseShown_ || !replay.empty()) {
      takeOutside();
    }
  }
  void holdWhilePaused() {
    if (runControl.paused()) standStillWhilePaused();
  }
  void checkTimeout() {
    if (deadline && !cpu.inHandler && clock.now() >= *deadline) timeOut();
  }

  void runHandler(int irq);
  uint64_t nextEventAfter(uint64_t t) const;
  void waitForNextEvent();
  void traceVectorChanges(uint64_t vectorBytes);
  void takeOutside();
  void takeEscRequest(bool whilePaused);
  void holdEscToEnd();
  // The door (door.cpp): the front end's input, or a replayed log's, taken, logged and handed on.
  void takeFrontEndInput(bool whilePaused);
  bool takeReplayed(bool whilePaused);
  void takeReplayedHold();
  void holdAtReplayedHold();
  void logTaken(DoorInput input);
  void stepBack();
  void goBackTo(uint64_t frame, bool fork);
  void startRewind();
  void rewindIfDue();
  std::chrono::steady_clock::time_point rewindStepDue() const;
  void standStillWhilePaused();
  [[noreturn]] void timeOut();
  void endIfStuck();

  bool stepBackRefusalShown_ = false;
};

// The machine that the platform operations act on; aborts when there is none.
extern Machine::Impl* runningMachine;
[[noreturn]] void noMachineRunning();
inline Machine::Impl& currentMachine() {
  if (runningMachine == nullptr) noMachineRunning();
  return *runningMachine;
}

}  // namespace mode13::host
