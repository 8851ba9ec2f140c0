// The machine's devices and services as the program meets them: timer rates, end of interrupt,
// keyboard bytes, retrace timing, the BIOS tick count, the DOS arena, flags and presentation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/frame.h"
#include "host/machine.h"
#include "host/machine/pic.h"
#include "host/machine/pit.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace mode13::host {
namespace {

MachineOptions machineClock(uint32_t fps = 0) {
  MachineOptions options;
  options.clock = ClockKind::machine;
  options.framesPerSecond = fps;
  return options;
}

uint32_t biosTicks() {
  const uint8_t* p = realModePointer(0x40, 0x6C);
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
}

// Polls as the program's wait loops do until the clock has passed the given time.
void pollUntil(const Machine& machine, double seconds) {
  while (machine.clockSeconds() < seconds) letInterruptsIn();
}

struct RateCase {
  uint16_t divisor;
  int ticksPerTenSeconds;  // 10 * 1193182 / divisor, rounded down
};

TEST(Timer, TicksAtTheProgrammedRate) {
  const RateCase cases[] = {{20000, 596}, {50000, 238}, {30000, 397}, {1000, 11931}, {0, 182}};
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.divisor);
    Machine machine(machineClock());
    resetHandlerState();
    installTimer();
    setTimerDivisor(c.divisor);
    const double start = machine.clockSeconds();
    const uint16_t before = tickCount();
    pollUntil(machine, start + 10.0);
    const int ticks = static_cast<uint16_t>(tickCount() - before);
    EXPECT_NEAR(ticks, c.ticksPerTenSeconds, 1);
  }
}

// Tick n of a count falls due (n + 1) * count / 1193182 s after the count was loaded, to the
// nanosecond below, however many ticks came before it: no rounding may build up from tick to tick.
TEST(Timer, EveryTickFallsDueAtItsExactTime) {
  constexpr uint64_t loadedAt = 12345;
  for (const uint32_t count : {1u, 2u, 1000u, 11932u, 65535u, 65536u}) {
    SCOPED_TRACE(count);
    Clock clock(ClockKind::machine);
    Trace trace(nullptr, clock);
    Pic pic;
    Pit pit(clock, trace, pic);
    pic.connect(Pit::irq, &pit);
    clock.waitUntil(loadedAt, nullptr);
    pit.writePort(0x43, 0x36);  // channel 0, low then high byte, rate generator
    pit.writePort(0x40, static_cast<uint8_t>(count & 0xFF));
    pit.writePort(0x40, static_cast<uint8_t>((count >> 8) & 0xFF));
    for (uint64_t n = 0; n < 100000; ++n) {
      const uint64_t due = loadedAt + (n + 1) * count * nsPerSecond / 1193182;
      ASSERT_EQ(pit.nextEventAfter(clock.now()), due) << "tick " << n;
      pic.accept(Pit::irq);
      pic.endOfInterrupt(0x20);
    }
  }
}

TEST(Timer, BiosTickCountStandsStillWhileTheProgramHandlerIsIn) {
  MachineOptions options = machineClock();
  options.biosTicksAtStart = 1000;
  Machine machine(options);
  resetHandlerState();
  EXPECT_EQ(biosTicks(), 1000u);

  pollUntil(machine, 1.0);
  const uint32_t afterOneSecond = biosTicks();
  EXPECT_NEAR(static_cast<int>(afterOneSecond - 1000), 18, 1);  // 18.2065 Hz

  installTimer();
  pollUntil(machine, 3.0);
  EXPECT_EQ(biosTicks(), afterOneSecond);
  EXPECT_GT(tickCount(), 100);

  removeTimer();
  const double removedAt = machine.clockSeconds();
  pollUntil(machine, removedAt + 5.0);
  EXPECT_NEAR(static_cast<int>(biosTicks() - afterOneSecond), 91, 1);
}

TEST(Timer, BiosTickCountWrapsAtMidnight) {
  MachineOptions options = machineClock();
  options.biosTicksAtStart = 0x1800AF;
  Machine machine(options);
  pollUntil(machine, 0.1);
  EXPECT_EQ(biosTicks(), 1u);
  EXPECT_EQ(*realModePointer(0x40, 0x70), 1);
}

// A handler that takes the interrupt but never ends it.
int unacknowledgedCalls = 0;
void unacknowledgingHandler() {
  ++unacknowledgedCalls;
}

TEST(InterruptController, HoldsTheLineUntilEndOfInterrupt) {
  Machine machine(machineClock());
  unacknowledgedCalls = 0;
  const FarPointer address = interruptHandlerAddress(&unacknowledgingHandler);
  EXPECT_EQ(address, interruptHandlerAddress(&unacknowledgingHandler));
  disableInterrupts();
  uint8_t* vector = realModePointer(0, 0x20);
  std::memcpy(vector, &address.offset, 2);
  std::memcpy(vector + 2, &address.segment, 2);
  enableInterrupts();

  pollUntil(machine, 1.0);
  EXPECT_EQ(unacknowledgedCalls, 1);

  outPort(0x20, 0x20);                // the main flow ends it: the next tick may come in
  EXPECT_EQ(unacknowledgedCalls, 2);  // one tick was waiting already
  pollUntil(machine, 2.0);
  EXPECT_EQ(unacknowledgedCalls, 2);
}

TEST(InterruptController, NothingComesInWhileInterruptsAreDisabled) {
  Machine machine(machineClock());
  resetHandlerState();
  installTimer();
  const uint16_t before = tickCount();
  disableInterrupts();
  while (machine.clockSeconds() < 0.5) letInterruptsIn();
  EXPECT_EQ(handlerState.tickCount, before);
  enableInterrupts();
  EXPECT_NEAR(handlerState.tickCount - before, 30, 1);  // the held ticks, in one go
}

// The controller keeps its earliest deliverable request: a mask written at port 21h must hold a
// request back at once and let the held ones in right after the unmasking OUT.
TEST(InterruptController, MaskedLineWaitsAndComesInOnUnmasking) {
  Machine machine(machineClock());
  resetHandlerState();
  installTimer();
  outPort(0x21, 0x01);
  const uint16_t before = handlerState.tickCount;
  pollUntil(machine, 0.5);
  EXPECT_EQ(handlerState.tickCount, before);
  EXPECT_EQ(inPort(0x21), 0x01);
  outPort(0x21, 0x00);
  EXPECT_NEAR(handlerState.tickCount - before, 30, 1);  // the held ticks, right after the OUT
  pollUntil(machine, 1.0);
  EXPECT_NEAR(handlerState.tickCount - before, 60, 1);
}

// Records every byte read from the keyboard port, one read per interrupt.
std::vector<uint8_t> keyboardBytes;
void recordingKeyboardHandler() {
  keyboardBytes.push_back(inPort(0x60));
  outPort(0x20, 0x20);
}

TEST(Keyboard, OneByteFromPort60PerInterruptInTimeOrder) {
  Machine machine(machineClock());
  keyboardBytes.clear();
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.2}, {0x1C, 0x9C});
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.1}, {0xE0, 0x48});
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.2}, {0xE0, 0xC8});
  const FarPointer address = interruptHandlerAddress(&recordingKeyboardHandler);
  disableInterrupts();
  std::memcpy(realModePointer(0, 0x24), &address.offset, 2);
  std::memcpy(realModePointer(0, 0x26), &address.segment, 2);
  enableInterrupts();
  pollUntil(machine, 0.15);
  EXPECT_EQ(keyboardBytes, (std::vector<uint8_t>{0xE0, 0x48}));
  pollUntil(machine, 0.3);
  EXPECT_EQ(keyboardBytes, (std::vector<uint8_t>{0xE0, 0x48, 0x1C, 0x9C, 0xE0, 0xC8}));
}

TEST(Keyboard, ProgramHandlerKeepsTheKeyTable) {
  Machine machine(machineClock());
  resetHandlerState();
  installKeyboard();
  handlerState.keyDown[0x60] = 1;
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.1}, {0xE0, 0x48});
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.2}, {0x48, 0x48});
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.3}, {0xB9});
  pollUntil(machine, 0.15);
  EXPECT_EQ(keyDown(0x48), 1);
  EXPECT_EQ(keyDown(0x60), 0);  // the E0h prefix clears entry 60h
  pollUntil(machine, 0.25);
  EXPECT_EQ(keyDown(0x48), 1);  // typematic repeat keeps it held
  handlerState.keyDown[0x39] = 1;
  pollUntil(machine, 0.35);
  EXPECT_EQ(keyDown(0x39), 0);  // a break code without a make code before it
}

TEST(Keyboard, BiosHandlerFillsTheTypeAheadBufferAndFlags) {
  Machine machine(machineClock());
  EXPECT_EQ(biosCheckKeystroke(), 0);
  // Left shift down, A, left shift up.
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.1}, {0x2A, 0x1E, 0x9E});
  pollUntil(machine, 0.2);
  EXPECT_EQ(*realModePointer(0x40, 0x17) & 0x02, 0x02);
  EXPECT_EQ(biosCheckKeystroke(), 0x1E41);
  machine.scheduleKeyBytes(KeyEventTime{KeyEventTime::Kind::seconds, 0.3}, {0xAA});
  pollUntil(machine, 0.4);
  EXPECT_EQ(*realModePointer(0x40, 0x17) & 0x02, 0);
}

TEST(Keyboard, EscHeldAfterAPresentedFrame) {
  Machine machine(machineClock());
  resetHandlerState();
  installKeyboard();
  machine.holdEscAfterFrame(3);
  for (int frame = 1; frame <= 3; ++frame) {
    EXPECT_EQ(keyDown(0x01), 0) << frame;
    vgaFrameWritten();
  }
  EXPECT_EQ(keyDown(0x01), 1);
  pollUntil(machine, 2.0);
  EXPECT_EQ(keyDown(0x01), 1);  // held, never released
}

// A press and its release that fall due together (the host stalled, a front end sent both at
// once): the key is held until the program has presented two frames or polled as long as a
// busy-wait takes, on either clock; the release then comes in and the key table clears.
TEST(Keyboard, AReleaseThatCameWithItsPressWaitsUntilThePressIsSeen) {
  for (const ClockKind kind : {ClockKind::machine, ClockKind::real}) {
    SCOPED_TRACE(kind == ClockKind::machine ? "machine clock" : "real clock");
    MachineOptions options = machineClock();
    options.clock = kind;
    Machine machine(options);
    resetHandlerState();
    installKeyboard();
    machine.scheduleKeyBytes(KeyEventTime::atSeconds(0), {0xE0, 0x48, 0xE0, 0xC8});
    EXPECT_EQ(keyDown(0x48), 1);
    vgaFrameWritten();
    EXPECT_EQ(keyDown(0x48), 1);
    vgaFrameWritten();
    EXPECT_EQ(keyDown(0x48), 0);

    // Without frames, polling alone lets the release in.
    machine.scheduleKeyBytes(KeyEventTime::atSeconds(0), {0x1C, 0x9C});
    EXPECT_EQ(keyDown(0x1C), 1);
    int polls = 1;
    while (keyDown(0x1C) != 0 && polls < 1000) ++polls;
    EXPECT_GE(polls, 50);
    EXPECT_LT(polls, 1000);
  }
}

// A release due after its press came in keeps its time: a tap between two tests of the key is
// not seen, as on a PC.
TEST(Keyboard, AReleaseDueAfterItsPressKeepsItsTime) {
  Machine machine(machineClock());
  resetHandlerState();
  installKeyboard();
  machine.scheduleKeyBytes(KeyEventTime::atSeconds(0.1), {0x39});
  machine.scheduleKeyBytes(KeyEventTime::atSeconds(0.100002), {0xB9});
  pollUntil(machine, 0.2);
  EXPECT_EQ(keyDown(0x39), 0);
}

bool retrace() {
  return (inPort(0x3DA) & 0x08) != 0;
}

TEST(Vga, RetraceBeginsAt70086Hz) {
  Machine machine(machineClock());
  int starts = 0;
  bool previous = retrace();
  while (machine.clockSeconds() < 10.0) {
    const bool now = retrace();
    if (now && !previous) ++starts;
    previous = now;
  }
  EXPECT_NEAR(starts, 700, 1);
}

TEST(Vga, SyncedPresentationWaitsForTheNextRetraceStart) {
  Machine machine(machineClock());
  while (!retrace()) {
  }
  const double inRetrace = machine.clockSeconds();
  std::vector<uint8_t> frame(64000, 7);
  presentFrameSynced(frame.data(), 16000, 0);
  const double presented = machine.clockSeconds();
  // The retrace in progress is let go by; the next one starts a period later.
  EXPECT_NEAR(presented - inRetrace, 1.0 / 70.086, 0.0002);
  EXPECT_EQ(machine.framesPresented(), 1u);
  EXPECT_EQ(machine.memory()[0xA0000 + 63999], 7);
}

TEST(Vga, PacedPresentationAtMostOneFramePerRefresh) {
  Machine paced(machineClock(70));
  std::vector<uint64_t> numbers;
  paced.onFramePresented([&](const PresentedFrame& f) { numbers.push_back(f.number); });
  for (int i = 0; i < 140; ++i) vgaFrameWritten();
  EXPECT_NEAR(paced.clockSeconds(), 139 / 70.086, 0.001);
  ASSERT_EQ(numbers.size(), 140u);
  EXPECT_EQ(numbers.front(), 1u);
  EXPECT_EQ(numbers.back(), 140u);
}

TEST(Vga, UnpacedPresentationTakesNoWait) {
  Machine unpaced(machineClock(0));
  for (int i = 0; i < 1000; ++i) vgaFrameWritten();
  EXPECT_LT(unpaced.clockSeconds(), 0.01);
  EXPECT_EQ(unpaced.framesPresented(), 1000u);
}

TEST(Vga, ModeSetAndDacBlock) {
  Machine machine(machineClock());
  EXPECT_EQ(machine.videoMode(), 0x03);
  std::memset(machine.memory() + 0xA0000, 0x55, 64000);
  biosSetVideoMode(0x13);
  EXPECT_EQ(machine.videoMode(), 0x13);
  EXPECT_EQ(machine.memory()[0xA0000 + 1234], 0);  // the BIOS clears the window
  std::vector<uint8_t> palette(768);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i);
  biosSetDacBlock(0, 256, palette.data());
  EXPECT_EQ(machine.dac()[3], 3);
  EXPECT_EQ(machine.dac()[767], 767 & 0x3F);  // six bits per component
}

TEST(Vga, DisplayCombinationFollowsTheAdapter) {
  {
    Machine vga(machineClock());
    const DisplayCombination d = biosReadDisplayCombination();
    EXPECT_EQ(d.functionCode, 0x1A);
    EXPECT_GE(d.activeDisplay, 0x07);
  }
  MachineOptions options = machineClock();
  options.display = Display::ega;
  Machine ega(options);
  EXPECT_NE(biosReadDisplayCombination().functionCode, 0x1A);
}

struct ArenaCase {
  uint32_t kb;
  std::vector<uint16_t> requests;
  std::vector<bool> granted;
};

TEST(Dos, ArenaGrantsParagraphBlocksWithOneParagraphOfBookkeeping) {
  const ArenaCase cases[] = {
      {600, {4095, 4095, 101, 26, 4095, 4095}, {true, true, true, true, true, true}},
      {64, {4095, 4095}, {true, false}},
      {128, {4095, 4095, 101}, {true, true, false}},
      {130, {4095, 4095, 101, 26}, {true, true, true, false}},
      {131, {4095, 4095, 101, 26}, {true, true, true, true}},
      {0, {1}, {false}},
  };
  for (const ArenaCase& c : cases) {
    SCOPED_TRACE(c.kb);
    MachineOptions options = machineClock();
    options.conventionalKb = c.kb;
    Machine machine(options);
    uint16_t previousEnd = 0;
    for (size_t i = 0; i < c.requests.size(); ++i) {
      const uint16_t segment = dosAllocate(c.requests[i]);
      EXPECT_EQ(segment != 0, c.granted[i]) << i;
      if (segment == 0) continue;
      if (previousEnd != 0) {
        EXPECT_EQ(segment, previousEnd + 1);  // its control block between
      }
      previousEnd = static_cast<uint16_t>(segment + c.requests[i]);
      EXPECT_LE(previousEnd, 0xA000);
    }
  }
}

TEST(Dos, RefusalLeavesRoomForASmallerBlock) {
  MachineOptions options = machineClock();
  options.conventionalKb = 100;
  Machine machine(options);
  EXPECT_EQ(dosAllocate(4095), 0xA000 - 6400 + 1);
  EXPECT_EQ(dosAllocate(4095), 0);
  EXPECT_NE(dosAllocate(101), 0);
}

struct FlagsCase {
  Processor processor;
  uint16_t highBitsAfterClear;
  uint16_t highBitsAfterSet;
};

TEST(Processor, FlagsBits12To15TellTheProcessorsApart) {
  const FlagsCase cases[] = {{Processor::i8086, 0xF000, 0xF000},
                             {Processor::i286, 0x0000, 0x0000},
                             {Processor::i386, 0x0000, 0x7000},
                             {Processor::i486, 0x0000, 0x7000}};
  for (const FlagsCase& c : cases) {
    MachineOptions options = machineClock();
    options.processor = c.processor;
    Machine machine(options);
    const uint16_t saved = readFlags();
    EXPECT_EQ(saved & 0x0200, 0x0200);  // interrupts enabled
    writeFlags(static_cast<uint16_t>(saved & 0x0FFF));
    EXPECT_EQ(readFlags() & 0xF000, c.highBitsAfterClear);
    writeFlags(static_cast<uint16_t>(saved | 0xF000));
    EXPECT_EQ(readFlags() & 0xF000, c.highBitsAfterSet);
    writeFlags(saved);
  }
}

}  // namespace
}  // namespace mode13::host
