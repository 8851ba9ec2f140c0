// The timer and keyboard handlers as the program installs them on the machine.
#include "services/handlers.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/machine.h"

namespace mode13 {
namespace {

// Runs the timer and keyboard handlers on an emulated machine and checks the state they leave
// behind. The handlers write to state shared by the whole process, so each test calls
// resetHandlerState before it relies on that state. The usual path is to build a machine, install
// a handler, let machine time pass in pollFor, then compare the key table or the counters. Time is
// read from the machine's own clock, so the expected tick counts are worked out in machine
// seconds.
host::MachineOptions quickMachine() {
  host::MachineOptions options;
  options.clock = host::ClockKind::machine;
  options.framesPerSecond = 0;
  return options;
}

// Polls for a while of machine time, as a busy-waiting program would.
void pollFor(const host::Machine& machine, double seconds) {
  const double until = machine.clockSeconds() + seconds;
  while (machine.clockSeconds() < until) tickCount();
}

uint32_t biosTicks(host::Machine& machine) {
  const uint8_t* count = machine.memory() + 0x46C;
  // The count is little-endian. The top byte is widened to unsigned before its shift, because as a
  // promoted int a value of 128 or more would reach the sign bit.
  return count[0] | count[1] << 8 | count[2] << 16 | static_cast<uint32_t>(count[3]) << 24;
}

struct KeyCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint8_t, uint8_t>> expected;  // entry, value
};

class KeyboardHandlerTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyboardHandlerTest, KeepsTheTableOfHeldKeys) {
  host::Machine machine(quickMachine());
  resetHandlerState();
  installKeyboard();
  machine.scheduleKeyBytes({host::KeyEventTime::Kind::seconds, machine.clockSeconds()},
                           GetParam().bytes);
  pollFor(machine, 0.2);
  for (const auto& [entry, value] : GetParam().expected) {
    // The braces turn the entry into an int, since a uint8_t would be streamed as a character.
    EXPECT_EQ(keyDown(entry), value) << "entry " << int{entry};
  }
  removeKeyboard();
}

// A break code is the make code with bit 7 set: 0x39 | 0x80 = 0xB9. The prefixes are treated the
// same way, so 0xE0 acts as the release of entry 0x60 and 0xE1 as that of 0x61.
INSTANTIATE_TEST_SUITE_P(
    Bytes, KeyboardHandlerTest,
    testing::Values(KeyCase{"MakeSetsTheEntry", {0x39}, {{0x39, 1}}},
                    KeyCase{"BreakClearsIt", {0x39, 0xB9}, {{0x39, 0}}},
                    KeyCase{"TypematicRepeatKeepsItSet", {0x48, 0x48, 0x48}, {{0x48, 1}}},
                    KeyCase{"GreyUpSetsTheKeypadEntryAndE0ClearsEntry60",
                            {0x60, 0xE0, 0x48},
                            {{0x48, 1}, {0x60, 0}}},
                    KeyCase{"E1ClearsEntry61", {0x61, 0xE1}, {{0x61, 0}}},
                    KeyCase{"BreakWithoutMakeClearsOnlyItsOwnEntry",
                            {0x1C, 0x01, 0x9C},
                            {{0x1C, 0}, {0x01, 1}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The rate is 1193182 Hz over the divisor, so 20000 gives 59.659. A divisor of 0 counts as 65536,
// which gives 18.2065.
struct RateCase {
  uint16_t divisor;
  double ticksPerSecond;
};

class TimerRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(TimerRateTest, TicksAtTheInputClockOverTheDivisor) {
  host::Machine machine(quickMachine());
  resetHandlerState();
  installTimer();
  setTimerDivisor(GetParam().divisor);
  pollFor(machine, 0.1);  // settle on the new rate
  const HandlerState before = handlerState;
  pollFor(machine, 2.0);
  // Narrowing to 16 bits keeps the difference right across a wrap: from 65000 to 500 is 1036
  // ticks.
  const auto ticks = static_cast<uint16_t>(handlerState.tickCount - before.tickCount);
  EXPECT_NEAR(ticks, 2.0 * GetParam().ticksPerSecond, 2.0);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(static_cast<uint16_t>(handlerState.spinTicks[axis] - before.spinTicks[axis]), ticks);
  }
  removeTimer();
}

INSTANTIATE_TEST_SUITE_P(Divisors, TimerRateTest,
                         testing::Values(RateCase{1000, 1193.182}, RateCase{20000, 59.659},
                                         RateCase{30000, 39.773}, RateCase{50000, 23.864},
                                         RateCase{0, 18.2065}));

TEST(TimerHandler, CountersWrapAt65536) {
  host::Machine machine(quickMachine());
  resetHandlerState();
  handlerState.tickCount = 65535;
  for (uint16_t& counter : handlerState.spinTicks) counter = 65535;
  timerHandler();
  EXPECT_EQ(handlerState.tickCount, 0);
  for (uint16_t counter : handlerState.spinTicks) EXPECT_EQ(counter, 0);
}

TEST(TimerHandler, BiosTimeOfDayStandsStillWhileInstalledAndRunsAgainAfter) {
  host::Machine machine(quickMachine());
  resetHandlerState();
  // Interrupt vectors take four bytes each, so these eight are vector 8 (timer) at 0x20 and vector
  // 9 (keyboard) at 0x24.
  const std::vector<uint8_t> vectorsBefore(machine.memory() + 0x20, machine.memory() + 0x28);

  pollFor(machine, 1.0);
  const uint32_t atInstall = biosTicks(machine);
  EXPECT_GE(atInstall, 17u) << "the machine's own handler counts before the program's goes in";

  installKeyboard();
  installTimer();
  pollFor(machine, 1.0);
  EXPECT_EQ(biosTicks(machine), atInstall);
  EXPECT_GT(tickCount(), 50);

  removeTimer();
  removeKeyboard();
  EXPECT_EQ(std::vector<uint8_t>(machine.memory() + 0x20, machine.memory() + 0x28), vectorsBefore);
  pollFor(machine, 1.0);
  // The count stood still while the timer was installed, so atInstall still serves as the
  // baseline. About 18.2 more ticks in one second shows that the BIOS rate is back too.
  EXPECT_NEAR(static_cast<double>(biosTicks(machine) - atInstall), 18.2, 1.5);
}

TEST(KeyboardHandler, NothingReachesTheTableBeforeItIsInstalled) {
  host::Machine machine(quickMachine());
  resetHandlerState();
  machine.scheduleKeyBytes({host::KeyEventTime::Kind::seconds, machine.clockSeconds()}, {0x39});
  pollFor(machine, 0.1);
  EXPECT_EQ(keyDown(scanSpace), 0);
}

}  // namespace
}  // namespace mode13
