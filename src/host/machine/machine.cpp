// The machine's core: power-on, the points of contact, interrupt delivery in the order requests
// fell due, the waits of a polling program, pausing, and the ends of a run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "host/machine/core.h"
#include "host/machine/history.h"

namespace mode13::host {

namespace {

// The real clock naps at most this long at a time, so that front-end keys, a close request or a
// signal are seen promptly even when nothing on the machine is due.
constexpr uint64_t longestNapNs = 4'000'000;
constexpr uint64_t inputPollNs = 1'000'000;

}  // namespace

Machine::Impl* runningMachine = nullptr;

void noMachineRunning() {
  std::fputs("mode13: a platform operation was called with no machine running\n", stderr);
  std::abort();
}

Machine::Impl::Impl(const MachineOptions& o, History& h)
    : options(o),
      clock(o.clock, o.pacedClock, &h.escRequested),
      trace(o.trace, clock),
      dos(memory, trace),
      pit(clock, trace, pic),
      keyboard(clock, progress, trace, pic),
      biosKeyboard(memory),
      vga(memory, clock, trace),
      video(memory, vga, o.display, trace),
      presentation(vga, memory, clock, trace, o.frontEnd, o.framesPerSecond),
      runControl(o.startPaused),
      devices{&pic, &pit, &keyboard, &vga},
      escRequested(h.escRequested),
      history(h) {
  cpu.kind = o.processor;
  pic.connect(Pit::irq, &pit);
  pic.connect(KeyboardController::irq, &keyboard);
}

void Machine::Impl::powerOn() {
  for (int v = 0; v < 256; ++v) memory.writeVector(static_cast<uint8_t>(v), biosReturnEntry);
  memory.writeVector(0x08, biosTimerEntry);
  memory.writeVector(0x09, biosKeyboardEntry);
  std::memcpy(&seenVectorBytes_, memory.at(0, 0x08 * 4), sizeof seenVectorBytes_);
  biosKeyboard.powerOn();
  biosPowerOnDataArea(memory, options.biosTicksAtStart);
  dos.format(options.conventionalKb);
  setVideoMode(0x03, false);
}

void Machine::Impl::terminate(uint8_t returnCode) {
  dos.reclaim();
  char text[32];
  std::snprintf(text, sizeof text, "exit %u", returnCode);
  trace.event(text);
  throw RunEnded{returnCode, false, std::nullopt};
}

void Machine::Impl::setVideoMode(uint8_t mode, bool traced) {
  video.setMode(mode, traced);
  presentation.showNow();
}

FarPointer Machine::Impl::handlerAddress(InterruptHandler handler) {
  auto found = std::find(programHandlers_.begin(), programHandlers_.end(), handler);
  if (found == programHandlers_.end()) found = programHandlers_.insert(found, handler);
  const auto slot = static_cast<uint16_t>(found - programHandlers_.begin());
  return FarPointer{static_cast<uint16_t>(slot * handlerSlotBytes), programCodeSegment};
}

// ---- Ports: an interrupt that a write lets through (an end of interrupt, an unmasking) comes
// in right after it, as it would after the OUT instruction.

void Machine::Impl::writePort(uint16_t port, uint8_t value) {
  for (Device* device : devices) {
    if (device->writePort(port, value)) break;
  }
  contact();
}

uint8_t Machine::Impl::readPort(uint16_t port) {
  contact();
  for (Device* device : devices) {
    if (const std::optional<uint8_t> value = device->readPort(port)) return *value;
  }
  return 0xFF;  // nothing answers on the bus
}

// ---- Interrupt delivery

void Machine::Impl::runHandler(int irq) {
  const FarPointer vector = memory.readVector(static_cast<uint8_t>(8 + irq));
  // While a handler runs, interrupts are off and nothing else comes in; the interrupt return
  // puts the flag back. They are put back after the call rather than by a destructor: a run
  // that ends from inside a handler is over, one that steps back leaves this core behind, and a
  // cleanup on the way out would send every handler's call in the page through JavaScript.
  const bool interruptsWereEnabled = cpu.interruptsEnabled;
  const bool wasInHandler = cpu.inHandler;
  cpu.interruptsEnabled = false;
  cpu.inHandler = true;
  if (vector.segment == programCodeSegment && vector.offset % handlerSlotBytes == 0 &&
      vector.offset / handlerSlotBytes < programHandlers_.size()) {
    programHandlers_[vector.offset / handlerSlotBytes]();
  } else {
    // The machine's own handlers end with an end of interrupt, as a BIOS's do; so does a vector
    // that names no code of ours, so that the line is not blocked for good.
    if (irq == 0 && vector == biosTimerEntry) {
      biosTimerTick(memory);
    } else if (irq == 1 && vector == biosKeyboardEntry) {
      biosKeyboard.interrupt(keyboard.data());
    }
    pic.endOfInterrupt(0x20);
  }
  cpu.interruptsEnabled = interruptsWereEnabled;
  cpu.inHandler = wasInHandler;
}

// The earliest instant after t at which something changes on the machine by itself: the core
// waits for it when the program is only polling. Asked after every busy-wait, so each device with
// events of its own is asked by its own (final) type, in a call made inline; the controller has
// none (its requests are the devices' events).
uint64_t Machine::Impl::nextEventAfter(uint64_t t) const {
  uint64_t next =
      std::min({pit.nextEventAfter(t), keyboard.nextEventAfter(t), vga.nextEventAfter(t)});
  if (deadline && *deadline > t) next = std::min(next, *deadline);
  return next;
}

void Machine::Impl::waitForNextEvent() {
  const uint64_t t = clock.now();
  uint64_t next = nextEventAfter(t);
  if (clock.kind() == ClockKind::real) next = std::min(next, t + longestNapNs);
  clock.waitUntil(next, options.frontEnd);
}

// ---- Points of contact

// Each vector is four of the eight bytes: the low half is 08h, the high half 09h.
void Machine::Impl::traceVectorChanges(uint64_t vectorBytes) {
  const uint64_t before = std::exchange(seenVectorBytes_, vectorBytes);
  if (!trace.enabled()) return;
  for (int i = 0; i < 2; ++i) {
    if (static_cast<uint32_t>(before >> (32 * i)) ==
        static_cast<uint32_t>(vectorBytes >> (32 * i))) {
      continue;
    }
    const auto vector = static_cast<uint8_t>(8 + i);
    const FarPointer now = memory.readVector(vector);
    const FarPointer machineOwn = i == 0 ? biosTimerEntry : biosKeyboardEntry;
    char text[48];
    if (now == machineOwn) {
      std::snprintf(text, sizeof text, "vector %02X restored", vector);
    } else if (now.segment == programCodeSegment) {
      std::snprintf(text, sizeof text, "vector %02X program", vector);
    } else {
      std::snprintf(text, sizeof text, "vector %02X %04X:%04X", vector, now.segment, now.offset);
    }
    trace.event(text);
  }
}

// The order is the door's: an Esc held to end the run, then the front end's input (a replayed
// log keeps both in the order they came).
void Machine::Impl::takeOutside() {
  if (!replay.empty()) takeReplayed(false);
  // A machine about to stand still (a step back's hold, a step's end) takes the end there, where
  // a replay of the log meets it again.
  if (!runControl.paused()) takeEscRequest(false);
  if (options.frontEnd != nullptr) {
    const uint64_t t = clock.now();
    if (t >= nextInputPoll_) {
      nextInputPoll_ = t + inputPollNs;
      takeFrontEndInput(false);
    }
  }
  if (!runControl.idle() || pauseShown_) {
    runControl.takeDue(clock.now(), presentation.framesPresented());
    pauseShown_ = runControl.holding();
    // A pause is shown once the trace holds it (standStillWhilePaused): a front end that stops
    // the process as soon as it sees the pause leaves a trace that says so.
    if (!runControl.paused()) presentation.setPaused(pauseShown_);
  }
}

// Esc held for a close or a signal: the program must be able to see it, so a pause ends.
// While the run runs on to where it went back to, the end waits until it stands where the user
// stood: taken there, it is logged where a replay of the log meets it again.
void Machine::Impl::takeEscRequest(bool whilePaused) {
  if (seekUntilFrame != 0) return;
  if (!escRequestHandled_ && escRequested.load(std::memory_order_relaxed)) {
    DoorInput end;
    end.kind = DoorInput::Kind::end;
    end.whilePaused = whilePaused;
    logTaken(end);
    holdEscToEnd();
  }
}

// Every key still down is let go before Esc: a program that waits for a key to come up (the
// shell waits for Space between effects) would otherwise never look at Esc, and a script or a
// front end that went away may never release it.
void Machine::Impl::holdEscToEnd() {
  escRequestHandled_ = true;
  std::vector<uint8_t> bytes = keyboard.releasesOfKeysDown();
  std::erase(bytes, static_cast<uint8_t>(0x81));  // Esc itself is pressed again below
  bytes.push_back(0x01);
  keyboard.queueBytesFirst(clock.now(), bytes);
  runControl.release();
}

// The program is held at this point of contact with the clock stopped: no interrupt comes in and
// no retrace passes. Keys that arrive meanwhile reach the program once it runs on. The wait is
// in wall time, through the front end, which may have to yield to its event loop.
void Machine::Impl::standStillWhilePaused() {
  constexpr auto pausedPoll = std::chrono::milliseconds(5);
  clock.pause();
  trace.event("pause");
  trace.flush();  // what led here can be read while the machine stands still
  for (;;) {
    runControl.takeNextWhilePaused(presentation.framesPresented());
    presentation.setPaused(runControl.holding());
    if (!runControl.paused()) break;
    // Headless, a log that left the machine standing still with nothing to come (it did not fit
    // the run) runs on, as nothing else could resume it.
    if (options.frontEnd == nullptr && replayGiven && replay.empty() &&
        !runControl.anyScheduled()) {
      runControl.request(MachineControl::togglePause, presentation.framesPresented());
      continue;
    }
    // A replayed log's input comes at once: it stands for the user's, who took their time.
    if (replay.empty() || !takeReplayed(true)) {
      auto until = std::chrono::steady_clock::now() + pausedPoll;
      if (history.rewind.active) until = std::min(until, rewindStepDue());
      if (options.frontEnd != nullptr) {
        options.frontEnd->pace(until);
        takeFrontEndInput(true);
      } else {
        std::this_thread::sleep_until(until);
      }
    }
    takeEscRequest(true);
    if (runControl.paused()) rewindIfDue();
  }
  trace.event(runControl.holding() ? "step" : "resume");
  clock.resume();
}

void Machine::Impl::timeOut() {
  trace.event("timeout");
  throw RunEnded{0, true, std::nullopt};
}

// Only a front end (a person, or a page that replays a link) or time could bring what the
// program waits for; headless, with nothing timed left to come, nothing ever will. A pending end
// (a signal) ends the run by itself.
void Machine::Impl::endIfStuck() {
  if (options.frontEnd != nullptr || clock.kind() != ClockKind::machine) return;
  if (!escRequestHandled_ && escRequested.load(std::memory_order_relaxed)) return;
  if (keyboard.anyQueued() || runControl.anyTimedScheduled()) return;
  uint64_t awaited = std::min(keyboard.firstFrameAwaited(), runControl.firstFrameAwaited());
  if (!replay.empty()) {
    if (replay.front().kind != DoorInput::Kind::holdAfterFrame) return;
    awaited = std::min(awaited, replay.front().framesPresented);
  }
  StuckRun stuck;
  stuck.quietNs = clock.now() - lastFrameNs_;
  stuck.awaitedFrame = awaited == never ? 0 : awaited;
  stuck.keysHeld = keyboard.releasesOfKeysDown();
  for (uint8_t& code : stuck.keysHeld) {
    if (code != 0xE0) code &= 0x7F;
  }
  trace.event("stuck");
  throw RunEnded{0, false, std::move(stuck)};
}

// The whole of a point of contact, after its count; contact() skips the steps that it has found
// to have nothing to do.
void Machine::Impl::contactFrom(ContactStage stage) {
  switch (stage) {
    case ContactStage::whole:
      contactInFull();
      break;
    case ContactStage::afterSpending:
      contactAfterSpending();
      break;
    case ContactStage::idleWait:
      waitWhileIdle();
      break;
  }
}

void Machine::Impl::contactInFull() {
  if (keyboard.holding()) keyboard.progressed();
  clock.spend(contactCostNs);
  contactAfterSpending();
}

void Machine::Impl::contactAfterSpending() {
  noteVectorChanges();
  pollOutside();
  holdWhilePaused();
  checkTimeout();
  deliverDue();
  presentation.atRetrace();
  // With interrupts disabled nothing could end a wait: the program is between the few port
  // and vector writes that it makes under CLI, not idling.
  if (++idleContacts_ > idleContactLimit && cpu.interruptsEnabled) waitWhileIdle();
}

// Each skipped pass is contact for contact what contact() would have done, so only passes in
// which every contact would have found nothing but time to spend qualify: none that would reach
// the busy-wait's limit, an interrupt, the timeout, a replayed input, the front end's next input
// poll or a retrace at which it may be shown the screen, and none when the last pass saw an
// interrupt come in after its first contact, which made what it read before out of date. The
// real clock's contacts cost no time of their own, so there the passes are left to the program.
uint32_t Machine::Impl::repeatQuietPasses(uint32_t contactsPerPass) {
  if (contactsPerPass == 0 || cpu.inHandler || clock.kind() != ClockKind::machine) return 0;
  if (progress.contacts < contactsPerPass || idleContacts_ >= idleContactLimit) return 0;
  const uint64_t lastPassBegan = progress.contacts + 1 - contactsPerPass;
  if (lastDeliveryContact_ > lastPassBegan) return 0;
  if (!quietInside()) return 0;
  const uint64_t now = clock.now();
  uint64_t firstLoud = std::min(deadline.value_or(never), pic.firstDue(cpu.interruptsEnabled));
  if (options.frontEnd != nullptr) {
    firstLoud = std::min({firstLoud, nextInputPoll_, presentation.nextShowFrom(now)});
  }
  // A replayed input falls due at its time; one held for its frame does nothing before it, and
  // the inputs behind it wait with it.
  if (!replay.empty() && replay.front().kind != DoorInput::Kind::holdAfterFrame) {
    firstLoud = std::min(firstLoud, replay.front().clockNs);
  }
  if (firstLoud <= now) return 0;
  // Contact j of the skipped ones spends until now + j * contactCostNs, and must find it quiet.
  const uint64_t quietContacts =
      std::min<uint64_t>((firstLoud - now - 1) / contactCostNs, idleContactLimit - idleContacts_);
  const auto passes = static_cast<uint32_t>(quietContacts / contactsPerPass);
  const uint32_t contacts = passes * contactsPerPass;
  clock.spend(uint64_t{contacts} * contactCostNs);
  progress.contacts += contacts;
  idleContacts_ += contacts;
  return passes;
}

void Machine::Impl::waitWhileIdle() {
  if (clock.now() - lastProgressNs_ >= stuckRunQuietNs) endIfStuck();
  waitForNextEvent();
  pollOutside();
  holdWhilePaused();
  checkTimeout();
  deliverDue();
  presentation.atRetrace();
}

void Machine::Impl::frameWritten() {
  keepSnapshot();
  idleContacts_ = 0;
  // Running again after a step back: the front end is shown only the frame it stands at.
  const bool seekEnds = seekUntilFrame != 0 && progress.framesPresented + 1 >= seekUntilFrame;
  if (seekEnds) presentation.hold(false);
  progress.framesPresented = presentation.frameWritten();
  lastFrameNs_ = clock.now();
  lastProgressNs_ = lastFrameNs_;
  history.furthestFrame = std::max(history.furthestFrame, progress.framesPresented);
  if (seekEnds) {
    seekUntilFrame = 0;
    clock.setPaced(options.pacedClock);
    trace.mute(false);
    // With the frame's CRC, as its frame line had it: the run stands at the same picture.
    const uint32_t crc =
        crc32Of(crc32Of(0, vga.window(), vgaFrameBytes), vga.dac().data(), vga.dac().size());
    char text[64];
    std::snprintf(text, sizeof text, "back %llu %08X",
                  static_cast<unsigned long long>(progress.framesPresented), crc);
    trace.event(text);
  }
  runControl.framePresented(progress.framesPresented);
  if (!replay.empty()) takeReplayedHold();
  keyboard.framePresented(progress.framesPresented, clock.now());
  contact();
}

}  // namespace mode13::host
