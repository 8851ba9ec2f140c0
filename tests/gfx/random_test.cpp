// The generator: its worked sequence, ranges that draw nothing, the bias of the reduction and
// the seed from the BIOS tick count, which stands still under the program's timer handler.
#include "gfx/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "host/machine.h"
#include "services/handlers.h"

namespace mode13 {
namespace {

TEST(Random, WorkedSequenceFromZero) {
  const struct {
    uint16_t result;
    uint32_t state;
  } steps[] = {
      {2, 0x00017B99}, {628, 0x6D3A72A8}, {150, 0x6DF47131}, {39, 0xCDBC8ED0}, {498, 0x40F95949},
  };
  resetRandomState();
  for (const auto& step : steps) {
    EXPECT_EQ(randomBelow(850, 0x3FF), step.result);
    EXPECT_EQ(randomState, step.state);
  }
}

TEST(Random, RangesBelowOneReturnZeroWithoutAStep) {
  for (int16_t range : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    randomState = 0x12345678;
    EXPECT_EQ(randomBelow(range, 0xFFFF), 0) << range;
    EXPECT_EQ(randomState, 0x12345678u) << range;
  }
}

// Over a million draws from a fixed state, the share of each result.
TEST(Random, RepeatedSubtractionFavoursTheLowResults) {
  const struct {
    int16_t range;
    uint16_t mask;
    int split;  // results below it are expected with lowShare, the others highShare
    double lowShare;
    double highShare;
  } cases[] = {
      {3, 3, 1, 1.0 / 2, 1.0 / 4},  // the masked 3 folds onto 0
      {256, 0xFF, 0, 1.0 / 256, 1.0 / 256},
      {850, 0x3FF, 174, 2.0 / 1024, 1.0 / 1024},  // 0 to 173 are reached twice
      {50, 0x3F, 14, 2.0 / 64, 1.0 / 64},
  };
  constexpr int draws = 1 << 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " mask " << c.mask);
    randomState = 0x2468ACE1;
    std::vector<int> counts(static_cast<size_t>(c.range));
    for (int i = 0; i < draws; ++i) {
      const uint16_t value = randomBelow(c.range, c.mask);
      ASSERT_LT(value, c.range);
      ++counts[value];
    }
    // 12% is far above the sampling noise and far below the factor of two that is tested.
    for (int value = 0; value < c.range; ++value) {
      const double share = static_cast<double>(counts[static_cast<size_t>(value)]) / draws;
      const double expected = value < c.split ? c.lowShare : c.highShare;
      EXPECT_NEAR(share, expected, expected * 0.12) << "value " << value;
    }
  }
}

host::MachineOptions machineOptions(uint32_t biosTicks) {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  options.biosTicksAtStart = biosTicks;
  return options;
}

std::array<uint16_t, 8> drawEight() {
  std::array<uint16_t, 8> values{};
  for (uint16_t& value : values) value = randomBelow(256, 0xFF);
  return values;
}

TEST(Random, SeedIsTheBiosTickCount) {
  host::Machine machine(machineOptions(0x0012ABCD));
  resetRandomState();
  seedRandom();
  EXPECT_EQ(randomState, 0x0012ABCDu);
}

TEST(Random, SeedsRepeatWhileTheProgramsTimerHandlerIsInstalled) {
  host::Machine machine(machineOptions(0x00054321));
  resetHandlerState();
  installKeyboard();
  installTimer();
  seedRandom();
  const std::array<uint16_t, 8> first = drawEight();
  const uint16_t startTicks = tickCount();
  while (static_cast<uint16_t>(tickCount() - startTicks) < 50) {
  }
  seedRandom();
  EXPECT_EQ(randomState, 0x00054321u);
  EXPECT_EQ(drawEight(), first);
  removeTimer();
  removeKeyboard();
}

}  // namespace
}  // namespace mode13
