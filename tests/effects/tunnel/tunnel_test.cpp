// The tunnel effect: ring perspective, the steered path, the texture scroll, the arrow keys,
// and repeated entries within one run.
#include "effects/tunnel/tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "effects/tunnel/ring.h"
#include "effects/tunnel/textures.h"
#include "gfx/random.h"
#include "host/machine.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace mode13 {
namespace {

class TunnelTest : public testing::Test {
 protected:
  void TearDown() override { resetTunnelState(); }
};

TEST_F(TunnelTest, PerspectiveHalfSizes) {
  const struct {
    int16_t spacing;
    int16_t depth;
    int ring;
    int16_t halfWidth;
    int16_t halfHeight;
  } cases[] = {
      {8, 60, 0, 7, 4},      {8, 60, 73, 14, 9},  {8, 60, 100, 22, 13},  {8, 60, 140, 82, 51},
      {8, 60, 146, 141, 88}, {4, 200, 0, 40, 25}, {30, 10, 146, 40, 25},
  };
  for (const auto& c : cases) {
    setTunnelPerspective(c.spacing, c.depth);
    EXPECT_EQ(ringHalfWidth[c.ring], c.halfWidth) << c.spacing << "," << c.depth << " " << c.ring;
    EXPECT_EQ(ringHalfHeight[c.ring], c.halfHeight) << c.spacing << "," << c.depth << " " << c.ring;
  }
  setTunnelPerspective(30, 10);
  // The far rings have collapsed: 114 of them to no height, 94 of those to no width either.
  EXPECT_EQ(std::count(ringHalfHeight.begin(), ringHalfHeight.end(), 0), 114);
  EXPECT_EQ(std::count(ringHalfWidth.begin(), ringHalfWidth.end(), 0), 94);

  // The nearest ring is the frame border at every setting that the keys can reach.
  for (int16_t spacing = minRingSpacing; spacing <= maxRingSpacing; ++spacing) {
    for (int16_t depth = minNearDepth; depth <= maxNearDepth; depth += nearDepthStep) {
      setTunnelPerspective(spacing, depth);
      ASSERT_EQ(ringHalfWidth[147], 160) << spacing << "," << depth;
      ASSERT_EQ(ringHalfHeight[147], 100) << spacing << "," << depth;
    }
  }
}

TEST_F(TunnelTest, PathStepReExpressesThePathAboutTheArrivingRing) {
  for (int ring = 0; ring < ringCount - 1; ++ring) {
    ringOffsetX[ring] = static_cast<int16_t>(ring * 3 - 100);
    ringOffsetY[ring] = static_cast<int16_t>(50 - ring);
  }
  const RingColumn formerX = ringOffsetX;
  const RingColumn formerY = ringOffsetY;
  tunnelState.steerCountdown = 5;
  tunnelState.steerX = 1;
  tunnelState.steerY = -1;
  const uint32_t state = randomState;
  stepTunnelPath();
  for (int ring = 1; ring <= 146; ++ring) {
    EXPECT_EQ(ringOffsetX[ring], formerX[ring - 1] - formerX[146]) << ring;
    EXPECT_EQ(ringOffsetY[ring], formerY[ring - 1] - formerY[146]) << ring;
  }
  EXPECT_EQ(ringOffsetX[0], formerX[0] - formerX[146] + 1);
  EXPECT_EQ(ringOffsetY[0], formerY[0] - formerY[146] - 1);
  EXPECT_EQ(ringOffsetX[147], 0);
  EXPECT_EQ(ringOffsetY[147], 0);
  EXPECT_EQ(tunnelState.steerCountdown, 4);
  EXPECT_EQ(randomState, state);  // the steering is kept, nothing drawn

  ringOffsetX = {};
  ringOffsetY = {};
  tunnelState.steerX = 0;
  tunnelState.steerY = 0;
  tunnelState.steerCountdown = 200;
  for (int step = 0; step < ringCount; ++step) stepTunnelPath();
  EXPECT_EQ(ringOffsetX, RingColumn{});
  EXPECT_EQ(ringOffsetY, RingColumn{});
}

// Each draw of steering values lasts 1 to 50 steps; the values are -1, 0 and 1, -1 the most
// frequent. The far end of the path stays within 147 pixels of the centre.
TEST_F(TunnelTest, SteeringDrawsAndTheirSpan) {
  randomState = 0x0BADF00D;
  tunnelState.steerCountdown = 0;
  std::array<int, 3> valueCounts{};
  int stepsSinceDraw = 0;
  uint32_t lastState = randomState;
  for (int step = 0; step < 20000; ++step) {
    stepTunnelPath();
    ++stepsSinceDraw;
    if (randomState != lastState) {
      EXPECT_LE(stepsSinceDraw, 50);
      stepsSinceDraw = 0;
      lastState = randomState;
      for (int16_t value : {tunnelState.steerX, tunnelState.steerY}) {
        ASSERT_GE(value, -1);
        ASSERT_LE(value, 1);
        ++valueCounts[static_cast<size_t>(value + 1)];
      }
    }
    for (int ring = 0; ring < ringCount; ++ring) {
      ASSERT_LE(std::abs(ringOffsetX[ring]), 147);
      ASSERT_LE(std::abs(ringOffsetY[ring]), 147);
    }
  }
  EXPECT_GT(valueCounts[0], valueCounts[1]);
  EXPECT_GT(valueCounts[0], valueCounts[2]);
  EXPECT_GT(valueCounts[1], 0);
  EXPECT_GT(valueCounts[2], 0);
}

// ---- on the machine -----------------------------------------------------------------------

constexpr uint32_t biosTicksAtStart = 0x000ABCDE;

host::MachineOptions machineOptions(std::ostream* trace = nullptr) {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  options.biosTicksAtStart = biosTicksAtStart;
  options.trace = trace;
  return options;
}

// A machine with the program's handlers installed and a frame block, recording the ring table
// and the picture of every presented frame.
struct TunnelMachine {
  host::Machine machine{machineOptions()};
  FrameBuffer frame = nullptr;
  std::vector<RingColumn> halfWidths;
  std::vector<RingColumn> halfHeights;
  std::vector<std::pair<RingColumn, RingColumn>> paths;
  std::vector<int16_t> scrollRows;
  std::vector<std::vector<uint8_t>> pictures;

  TunnelMachine() {
    resetHandlerState();
    resetRandomState();
    resetTunnelState();
    frame = realModePointer(dosAllocate(4095), 0);
    installKeyboard();
    installTimer();
    machine.onFramePresented([this](const host::PresentedFrame& presented) {
      halfWidths.push_back(ringHalfWidth);
      halfHeights.push_back(ringHalfHeight);
      paths.emplace_back(ringOffsetX, ringOffsetY);
      scrollRows.push_back(tunnelState.scrollRow);
      pictures.emplace_back(presented.pixels, presented.pixels + frameBytes);
      EXPECT_TRUE(std::equal(tunnelPalette.begin(), tunnelPalette.end(), presented.dac) ||
                  !startedByRun);
    });
  }
  ~TunnelMachine() {
    removeTimer();
    removeKeyboard();
  }

  bool startedByRun = true;

  void pressAfterFrame(uint64_t frameNumber, std::vector<uint8_t> bytes) {
    machine.scheduleKeyBytes(host::KeyEventTime::afterFrame(frameNumber), std::move(bytes));
  }
  void pressNow(std::vector<uint8_t> bytes) {
    machine.scheduleKeyBytes(host::KeyEventTime::atSeconds(machine.clockSeconds()),
                             std::move(bytes));
  }
};

// The texture rows shown by the gaps scroll one row per frame, over a cycle of 147 frames.
// Floor texels name their row; the path is held straight.
TEST_F(TunnelTest, ScrollRowRunsAFullCycle) {
  TunnelMachine m;
  m.startedByRun = false;
  std::vector<uint8_t> rowNumbers(wallTextureBytes);
  for (int row = 0; row < wallTextureRows; ++row)
    std::fill_n(rowNumbers.begin() + row * wallTextureWidth, wallTextureWidth,
                static_cast<uint8_t>(row + 1));
  initTunnel(m.frame);
  tunnelState.wallTextureBase[wallIndex(TunnelWall::Floor)] = rowNumbers.data();
  ringOffsetX = {};
  ringOffsetY = {};
  tunnelState.steerX = tunnelState.steerY = 0;
  tunnelState.steerCountdown = 1000;
  // The farthest gap that has a floor; its first row is covered by no nearer gap.
  int farGap = 0;
  while (ringBottom(farGap + 1) == ringBottom(farGap)) ++farGap;
  ASSERT_LT(farGap, 20);
  const int farGapRow = ringBottom(farGap + 1);

  std::vector<int16_t> expected;
  for (int frameIndex = 0; frameIndex < 148; ++frameIndex) {
    const int scroll = (wallTextureCycle - frameIndex % wallTextureCycle) % wallTextureCycle;
    ASSERT_EQ(tunnelState.scrollRow, scroll) << frameIndex;
    drawTunnelFrame();
    const std::vector<uint8_t>& picture = m.pictures.back();
    EXPECT_EQ(picture[static_cast<size_t>(farGapRow * frameWidth + 160)],
              (scroll + farGap) % wallTextureCycle + 1 + farGap / 16)
        << frameIndex;
    EXPECT_EQ(picture[199 * frameWidth + 160], (scroll + 146) % wallTextureCycle + 1 + 9)
        << frameIndex;
  }
  EXPECT_EQ(tunnelState.scrollRow, 146);
}

constexpr uint8_t extended = 0xE0;
constexpr uint8_t releaseBit = 0x80;

RingColumn halfWidthsAt(int16_t spacing, int16_t depth) {
  setTunnelPerspective(spacing, depth);
  return ringHalfWidth;
}

// Held from before the first frame: the change repeats once per frame until its limit. The
// table shown with frame k carries the changes of the k - 1 frames before it.
TEST_F(TunnelTest, HeldArrowKeysStopAtTheirLimits) {
  const struct {
    const char* name;
    uint8_t scan;
    int16_t spacing;  // at the limit
    int16_t depth;
    int16_t spacingBefore;  // one change short of it
    int16_t depthBefore;
    int changes;  // frames until the limit
  } cases[] = {
      {"Up", scanUp, 30, 60, 29, 60, 22},
      {"Down", scanDown, 4, 60, 5, 60, 4},
      {"Left", scanLeft, 8, 200, 8, 190, 14},
      {"Right", scanRight, 8, 10, 8, 20, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RingColumn atLimit = halfWidthsAt(c.spacing, c.depth);
    const RingColumn oneShort = halfWidthsAt(c.spacingBefore, c.depthBefore);
    TunnelMachine m;
    m.pressNow({extended, c.scan});
    m.machine.holdEscAfterFrame(40);
    EXPECT_EQ(runTunnel(m.frame), EffectResult::Quit);
    ASSERT_EQ(m.halfWidths.size(), 40u);
    EXPECT_EQ(m.halfWidths[0], halfWidthsAt(8, 60));
    EXPECT_EQ(m.halfWidths[static_cast<size_t>(c.changes - 1)], oneShort);
    for (size_t k = static_cast<size_t>(c.changes); k < 40; ++k)
      ASSERT_EQ(m.halfWidths[k], atLimit) << "frame " << k + 1;
  }
}

// With ringSpacing at 30 and both Up and Down held, Up (blocked) is tested before Down, so
// every frame ends at 29; the other order would end at 30.
TEST_F(TunnelTest, UpIsAppliedBeforeDown) {
  TunnelMachine m;
  m.pressNow({extended, scanUp});
  m.pressAfterFrame(25, {extended, scanDown});
  m.machine.holdEscAfterFrame(30);
  runTunnel(m.frame);
  ASSERT_EQ(m.halfWidths.size(), 30u);
  EXPECT_EQ(m.halfWidths[24], halfWidthsAt(30, 60));
  for (size_t k = 26; k < 30; ++k) EXPECT_EQ(m.halfWidths[k], halfWidthsAt(29, 60)) << k + 1;
  EXPECT_NE(halfWidthsAt(29, 60), halfWidthsAt(30, 60));
}

TEST_F(TunnelTest, EscQuitsAndSpaceAdvances) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    EffectResult result;
  } cases[] = {
      {"Esc", {scanEsc}, EffectResult::Quit},
      {"Space", {scanSpace}, EffectResult::Advance},
      {"Esc and Space", {scanEsc, scanSpace}, EffectResult::Advance},
  };
  for (const auto& c : cases) {
    TunnelMachine m;
    m.pressAfterFrame(3, c.bytes);
    EXPECT_EQ(runTunnel(m.frame), c.result) << c.name;
    EXPECT_EQ(m.pictures.size(), 3u) << c.name;
  }
}

// The BIOS tick count stands still while the program's timer handler is installed, so a second
// entry seeds the same path; scrollRow goes on where the first entry left it.
TEST_F(TunnelTest, SecondEntryRepeatsThePathAndContinuesTheScroll) {
  TunnelMachine m;
  m.machine.holdEscAfterFrame(20);
  ASSERT_EQ(runTunnel(m.frame), EffectResult::Quit);
  EXPECT_EQ(tunnelState.scrollRow, wallTextureCycle - 20);
  m.pressNow({scanEsc | releaseBit});
  ASSERT_EQ(keyDown(scanEsc), 0);
  const uint16_t ticks = tickCount();
  while (static_cast<uint16_t>(tickCount() - ticks) < 30) {
  }
  m.machine.holdEscAfterFrame(40);
  ASSERT_EQ(runTunnel(m.frame), EffectResult::Quit);
  ASSERT_EQ(m.paths.size(), 40u);
  for (size_t k = 0; k < 20; ++k) EXPECT_EQ(m.paths[20 + k], m.paths[k]) << "frame " << k + 1;
  EXPECT_EQ(m.scrollRows[0], 146);
  EXPECT_EQ(m.scrollRows[20], wallTextureCycle - 21);
  EXPECT_NE(m.paths[0], m.paths[1]);  // the path does move
}

}  // namespace
}  // namespace mode13
