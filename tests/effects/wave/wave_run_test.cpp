// The wave effect on the machine: its maps in DOS blocks, the frames that it presents, its
// pacing, the keys that end it, and a second run continuing the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "effects/wave/reference_wave.h"
#include "effects/wave/wave.h"
#include "host/machine.h"
#include "services/dos_memory.h"
#include "services/handlers.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

using wavetest::referenceWaveFrame;

constexpr double tickSeconds = 1000.0 / 1193182.0;  // the timer period at the wave's divisor

host::MachineOptions machineOptions(uint32_t conventionalKb = 600) {
  host::MachineOptions options;
  options.clock = host::ClockKind::machine;
  options.framesPerSecond = 0;
  options.conventionalKb = conventionalKb;
  return options;
}

// A machine with the program's handlers in and the maps prepared, recording every frame shown.
struct WaveMachine {
  host::Machine machine{machineOptions()};
  std::vector<std::vector<uint8_t>> frames;
  std::vector<double> frameSeconds;

  WaveMachine() {
    resetHandlerState();
    resetWaveState();
    EXPECT_EQ(prepareWaveMaps(allocateParagraphs(4095)), 0);
    installKeyboard();
    installTimer();
    machine.onFramePresented([this](const host::PresentedFrame& frame) {
      frames.emplace_back(frame.pixels, frame.pixels + 64000);
      frameSeconds.push_back(frame.seconds);
    });
  }
  ~WaveMachine() { resetWaveState(); }

  void pressAfterFrame(uint64_t frame, std::vector<uint8_t> bytes) {
    machine.scheduleKeyBytes(host::KeyEventTime::afterFrame(frame), std::move(bytes));
  }
  void pressAt(double seconds, std::vector<uint8_t> bytes) {
    machine.scheduleKeyBytes(host::KeyEventTime::atSeconds(seconds), std::move(bytes));
  }
};

TEST(WaveEffect, FirstFramesFollowTheSourcePaths) {
  WaveMachine m;
  m.machine.holdEscAfterFrame(2);
  EXPECT_EQ(runWave(), EffectResult::Quit);
  ASSERT_EQ(m.frames.size(), 2u);
  EXPECT_EQ(waveState.waveFrameCount, 2);
  const uint8_t* rings = waveState.distanceMap;
  const uint8_t* ripples = waveState.cosineMap;
  EXPECT_EQ(m.frames[0], referenceWaveFrame(rings, ripples, {{{159, 49}, {80, 99}, {159, 49}}}, 1));
  EXPECT_EQ(m.frames[1], referenceWaveFrame(rings, ripples, {{{159, 48}, {81, 99}, {159, 48}}}, 2));
  EXPECT_TRUE(std::equal(wavePalette.begin(), wavePalette.end(), m.machine.dac()));
}

// More than 60 ticks of 1193.182 Hz between frame starts; the first frame follows at once.
TEST(WaveEffect, FramesStartMoreThanSixtyTicksApart) {
  WaveMachine m;
  const double start = m.machine.clockSeconds();
  m.machine.holdEscAfterFrame(5);
  runWave();
  ASSERT_EQ(m.frameSeconds.size(), 5u);
  EXPECT_LT(m.frameSeconds[0] - start, 2 * tickSeconds);
  for (size_t i = 1; i < m.frameSeconds.size(); ++i) {
    const double interval = m.frameSeconds[i] - m.frameSeconds[i - 1];
    EXPECT_GT(interval, 60 * tickSeconds) << "frame " << i + 1;
    EXPECT_LT(interval, 62 * tickSeconds) << "frame " << i + 1;
  }
}

TEST(WaveEffect, HeldKeysDecideTheResult) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    EffectResult result;
  } cases[] = {
      {"Esc", {0x01}, EffectResult::Quit},
      {"Space", {0x39}, EffectResult::Advance},
      {"Esc and Space", {0x01, 0x39}, EffectResult::Advance},
      {"Space and Esc", {0x39, 0x01}, EffectResult::Advance},
      // A release that comes with its press waits until the effect has seen the key held.
      {"Space tapped in one batch, then Esc", {0x39, 0xB9, 0x01}, EffectResult::Advance},
  };
  for (const auto& c : cases) {
    WaveMachine m;
    m.pressAfterFrame(3, c.bytes);
    EXPECT_EQ(runWave(), c.result) << c.name;
    EXPECT_EQ(m.frames.size(), 3u) << c.name;
  }
}

// A key that arrives between two frames ends the effect at the next pass, with no further frame.
TEST(WaveEffect, KeysAreTestedAfterPassesThatDrawNothing) {
  WaveMachine m;
  const double betweenSecondAndThird = m.machine.clockSeconds() + 90 * tickSeconds;
  m.pressAt(betweenSecondAndThird, {0x01});
  EXPECT_EQ(runWave(), EffectResult::Quit);
  EXPECT_EQ(m.frames.size(), 2u);
}

TEST(WaveEffect, SecondRunContinuesTheMotionAndColours) {
  std::vector<std::vector<uint8_t>> continuous;
  {
    WaveMachine m;
    m.machine.holdEscAfterFrame(4);
    runWave();
    continuous = m.frames;
  }
  WaveMachine m;
  m.machine.holdEscAfterFrame(2);
  EXPECT_EQ(runWave(), EffectResult::Quit);
  m.pressAt(m.machine.clockSeconds(), {0x81});
  ASSERT_EQ(keyDown(scanEsc), 0);
  m.machine.holdEscAfterFrame(4);
  EXPECT_EQ(runWave(), EffectResult::Quit);
  EXPECT_EQ(waveState.waveFrameCount, 4);
  ASSERT_EQ(continuous.size(), 4u);
  EXPECT_EQ(m.frames, continuous);
}

TEST(WaveMapsBlocks, RefusedBlocks) {
  {
    host::Machine machine(machineOptions(40));
    resetWaveState();
    EXPECT_EQ(prepareWaveMaps(nullptr), -1);
    EXPECT_EQ(waveState.distanceMap, nullptr);
  }
  {
    // Room for one map only: the first block stays taken, the next one lies behind it.
    host::Machine machine(machineOptions(100));
    resetWaveState();
    EXPECT_EQ(prepareWaveMaps(nullptr), -1);
    ASSERT_NE(waveState.distanceMap, nullptr);
    EXPECT_EQ(waveState.cosineMap, nullptr);
    const uint8_t* after = allocateParagraphs(16);
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after >= waveState.distanceMap + 65520 || after + 256 <= waveState.distanceMap);
  }
  resetWaveState();
}

TEST(WaveMapsBlocks, PreparedMapsLiveInTwoBlocks) {
  host::Machine machine(machineOptions());
  resetWaveState();
  uint8_t* frame = allocateParagraphs(4095);
  ASSERT_EQ(prepareWaveMaps(frame), 0);
  EXPECT_EQ(waveState.target, frame);
  ASSERT_NE(waveState.distanceMap, nullptr);
  ASSERT_NE(waveState.cosineMap, nullptr);
  EXPECT_GE(waveState.cosineMap - waveState.distanceMap, 65520);
  EXPECT_EQ(waveState.distanceMap[0], 180);
  EXPECT_EQ(waveState.cosineMap[0], 38);
  EXPECT_EQ(waveState.distanceMap[320 * 102 + 160], 0);
  EXPECT_EQ(waveState.cosineMap[320 * 102 + 160], 90);
  resetWaveState();
}

}  // namespace
}  // namespace mode13
