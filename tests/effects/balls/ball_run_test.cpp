// The ball cluster on the machine: what a frame shows, the phases of the cycle with their frame
// counts and durations, the keys that end the effect and the order of the shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "effects/balls/balls.h"
#include "effects/cube/cube.h"
#include "gfx/starfield.h"
#include "host/machine.h"
#include "services/dos_memory.h"
#include "services/handlers.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

constexpr double tickSeconds = ballTimerDivisor / 1193182.0;
constexpr double retraceSeconds = 1.0 / 70.086;

host::MachineOptions unpaced() {
  host::MachineOptions options;
  options.clock = host::ClockKind::machine;
  options.framesPerSecond = 0;  // only the effect's own wait for the retrace paces it
  return options;
}

// A machine with the shell's blocks, the star field and the keyboard handler in place; the timer
// handler only when asked, so that without it the spin counters and tickCount stand still.
struct BallsMachine {
  host::Machine machine{unpaced()};
  FrameBuffer frame = nullptr;

  explicit BallsMachine(bool withTimer) {
    resetProgramState();
    frame = allocateParagraphs(4095);
    FrameBuffer backdrop = allocateParagraphs(4095);
    EXPECT_EQ(initStarfield(backdrop), 0);
    fillDwords(backdrop, frameDwords, 0);
    installKeyboard();
    if (withTimer) {
      installTimer();
      setTimerDivisor(ballTimerDivisor);
    }
    setVideoMode(videoModeGraphics);
    setPalette(objectPalette);
    ballDrawContext = BallDrawContext{frame, ballSprite.data()};
  }
  ~BallsMachine() { resetProgramState(); }

  void onFrame(std::function<void(const host::PresentedFrame&)> observer) {
    machine.onFramePresented(std::move(observer));
  }
  void pressAfterFrame(uint64_t frameNumber, std::vector<uint8_t> bytes) {
    machine.scheduleKeyBytes(host::KeyEventTime::afterFrame(frameNumber), std::move(bytes));
  }
};

bool sameVertex(const Vertex& a, const Vertex& b) {
  return a.screenX == b.screenX && a.screenY == b.screenY && a.modelX == b.modelX &&
         a.modelY == b.modelY && a.modelZ == b.modelZ && a.viewX == b.viewX && a.viewY == b.viewY &&
         a.viewZ == b.viewZ;
}

// The shape whose every coordinate the balls hold within two units (ball 20 may stop two short
// in the change 1 to 2), or -1 between shapes.
int shapeHeld() {
  for (int shape = 0; shape < ballShapeCount; ++shape) {
    bool held = true;
    for (int ball = 0; ball < ballCount && held; ++ball) {
      held = std::abs(ballVertices[ball].modelX - ballShapes[shape][ball][0]) <= 2 &&
             std::abs(ballVertices[ball].modelY - ballShapes[shape][ball][1]) <= 2 &&
             std::abs(ballVertices[ball].modelZ - ballShapes[shape][ball][2]) <= 2;
    }
    if (held) return shape;
  }
  return -1;
}

TEST(RunBalls, FirstFrameShowsShapeZeroFarAwayTurnedByTheSpinCounters) {
  BallsMachine m(false);
  handlerState.spinTicks[0] = 37;  // a frame may catch the counters one apart
  handlerState.spinTicks[1] = 37;
  handlerState.spinTicks[2] = 38;
  m.machine.holdEscAfterFrame(1);
  EXPECT_EQ(runBalls(m.frame), EffectResult::Quit);
  EXPECT_EQ(m.machine.framesPresented(), 1u);

  Vertex expected[ballCount];
  for (int ball = 0; ball < ballCount; ++ball) {
    expected[ball].modelX = ballShapes[0][ball][0];
    expected[ball].modelY = ballShapes[0][ball][1];
    expected[ball].modelZ = ballShapes[0][ball][2];
  }
  transformBalls(expected, 37, 37, 38, 356, -80);
  for (int ball = 0; ball < ballCount; ++ball) {
    EXPECT_TRUE(sameVertex(ballVertices[ball], expected[ball])) << "ball " << ball;
  }
  EXPECT_TRUE(std::equal(objectPalette.begin(), objectPalette.end(), m.machine.dac()));
}

// Every ball lies on or near the view axis: only the drawing order decides which one shows at
// the centre, and its size which pixels of its middle row it covers.
TEST(DrawBallFrame, DrawsFarToNearEachBallAtItsSizeAndInItsBand) {
  const struct {
    const char* name;
    int16_t ball3Z, othersX, othersZ;
    int size, pixels;  // ball 3's size and the width of its middle row
  } cases[] = {
      {"ball 3 nearest", 40, 0, -62, 40, 40},  // viewZ 40: size 40
      // viewZ -62: size floor(-15.5) + 30 = 14, which a shrunk row writes 15 pixels wide
      {"ball 3 alone at the centre", -62, 100, 40, 14, 15},
  };
  for (const auto& c : cases) {
    BallsMachine m(false);
    BallClusterState state;
    state.scale = 512;
    state.depth = 0;
    for (int ball = 0; ball < ballCount; ++ball) {
      ballVertices[ball].modelX = ball == 3 ? 0 : c.othersX;
      ballVertices[ball].modelY = 0;
      ballVertices[ball].modelZ = ball == 3 ? c.ball3Z : c.othersZ;
      state.bandOffset[ball] = ball == 3 ? 64 : 0;
    }
    std::vector<uint8_t> shown;
    m.onFrame([&](const host::PresentedFrame& frame) {
      shown.assign(frame.pixels, frame.pixels + frameBytes);
    });
    drawBallFrame(state);
    ASSERT_EQ(shown.size(), static_cast<size_t>(frameBytes)) << c.name;
    const Vertex& ball3 = ballVertices[3];
    EXPECT_EQ(ball3.viewZ, c.ball3Z) << c.name;
    ASSERT_NEAR(ball3.screenX, 160, 1) << c.name;  // the stored tables may turn by a unit at 0
    ASSERT_NEAR(ball3.screenY, 100, 1) << c.name;
    const auto inBall3sBand = [&](int x) {
      const uint8_t p = shown[ball3.screenY * frameWidth + x];
      return p >= 96 && p <= 125;
    };
    const int left = ball3.screenX - c.size / 2;
    const int right = left + c.pixels - 1;
    EXPECT_FALSE(inBall3sBand(left - 1)) << c.name;
    for (int x = left; x <= right; ++x) EXPECT_TRUE(inBall3sBand(x)) << c.name << " x " << x;
    EXPECT_FALSE(inBall3sBand(right + 1)) << c.name;
  }
}

// The approach and the retreat step once per frame; a held key ends them before the next step.
TEST(BallPhases, ApproachAndRetreatDrawThirtyNineFramesUnlessAKeyEndsThem) {
  const struct {
    const char* name;
    bool approach;
    int16_t scale, depth;
    uint64_t escAfter;  // 0: never
    size_t frames;
    int16_t endScale, endDepth;
  } cases[] = {
      {"approach", true, 352, -80, 0, 39, 512, -2},
      {"retreat", false, 512, -2, 0, 39, 352, -80},
      {"approach ended by Esc", true, 352, -80, 10, 10, 392, -60},
      {"retreat ended by Esc", false, 512, -2, 1, 1, 508, -4},
  };
  for (const auto& c : cases) {
    BallsMachine m(false);
    BallClusterState state;
    state.scale = c.scale;
    state.depth = c.depth;
    std::vector<std::pair<int, int>> drawn;  // (scale, depth) of every frame shown
    m.onFrame([&](const host::PresentedFrame&) { drawn.emplace_back(state.scale, state.depth); });
    if (c.escAfter != 0) m.machine.holdEscAfterFrame(c.escAfter);
    morphBalls(ballVertices, 0, 1, 0);
    if (c.approach) {
      approachCluster(state);
    } else {
      retreatCluster(state);
    }
    ASSERT_EQ(drawn.size(), c.frames) << c.name;
    for (size_t i = 0; i < drawn.size(); ++i) {
      const int k = static_cast<int>(i) + 1;
      const std::pair<int, int> expected = c.approach ? std::pair{352 + 4 * k, -80 + 2 * (k - 1)}
                                                      : std::pair{512 - 4 * k, -2 - 2 * (k - 1)};
      EXPECT_EQ(drawn[i], expected) << c.name << " frame " << k;
    }
    EXPECT_EQ(state.scale, c.endScale) << c.name;
    EXPECT_EQ(state.depth, c.endDepth) << c.name;
  }
}

TEST(BallPhases, HoldsLastAHundredTicksAndTheChangeOfShapeFifty) {
  BallsMachine m(true);
  BallClusterState state;
  state.scale = 512;
  state.depth = -2;
  morphBalls(ballVertices, 0, 1, 0);
  double start = m.machine.clockSeconds();
  holdCluster(state, ballHoldTicks);
  EXPECT_NEAR(m.machine.clockSeconds() - start, 100 * tickSeconds, tickSeconds + retraceSeconds);

  start = m.machine.clockSeconds();
  morphCluster(state, 0, 1);
  EXPECT_NEAR(m.machine.clockSeconds() - start, 50 * tickSeconds, tickSeconds + retraceSeconds);
}

// Each frame of the change shows the shape computed after the frame before: the first shows the
// source exactly, and the last call leaves ball 20's y at -40, or at -38 when it saw tick 49.
TEST(BallPhases, ChangeOfShapeMovesEveryBallTowardTheNextShape) {
  BallsMachine m(true);
  BallClusterState state;
  state.scale = 512;
  state.depth = -2;
  morphBalls(ballVertices, 1, 2, 0);
  std::vector<int> ball20Y;
  m.onFrame([&](const host::PresentedFrame&) { ball20Y.push_back(ballVertices[20].modelY); });
  morphCluster(state, 1, 2);

  ASSERT_GT(ball20Y.size(), 80u);  // 50 ticks at one frame per retrace
  EXPECT_EQ(ball20Y.front(), 60);
  EXPECT_TRUE(std::is_sorted(ball20Y.rbegin(), ball20Y.rend())) << "y only falls";
  const int last = ballVertices[20].modelY;
  EXPECT_TRUE(last == -40 || last == -38) << last;
  // The last call comes after the last frame, so its shape is left for the next phase to show.
  EXPECT_NE(ball20Y.back(), last);
  for (int ball = 0; ball < ballCount; ++ball) {
    for (int axis = 0; axis < 3; ++axis) {
      if (ball == 20 && axis == 1) continue;
      const int16_t* model = &ballVertices[ball].modelX;
      EXPECT_EQ(model[axis], ballShapes[2][ball][axis]) << ball << "/" << axis;
    }
  }
}

TEST(RunBalls, HeldKeysEndTheEffectBeforeTheNextFrame) {
  const struct {
    const char* name;
    uint64_t afterFrame;  // 5: approach; 100: hold near; 240: change of shape; 800: next cycle
    std::vector<uint8_t> bytes;
    EffectResult result;
  } cases[] = {
      {"Esc", 5, {0x01}, EffectResult::Quit},
      {"Space", 5, {0x39}, EffectResult::Advance},
      {"Esc and Space", 5, {0x01, 0x39}, EffectResult::Advance},
      {"Space and Esc", 100, {0x39, 0x01}, EffectResult::Advance},
      {"Esc in the change of shape", 240, {0x01}, EffectResult::Quit},
      {"Space in the second cycle", 800, {0x39}, EffectResult::Advance},
      // A release that comes with its press waits until the effect has seen the key held.
      {"Space tapped in one batch, then Esc", 100, {0x39, 0xB9, 0x01}, EffectResult::Advance},
  };
  for (const auto& c : cases) {
    BallsMachine m(true);
    m.pressAfterFrame(c.afterFrame, c.bytes);
    EXPECT_EQ(runBalls(m.frame), c.result) << c.name;
    EXPECT_EQ(m.machine.framesPresented(), c.afterFrame) << c.name;
  }
}

// Over two and a half cycles: the shapes change 0 to 1, 1 to 2, 2 to 0; at most one frame is
// shown per retrace; no ball uses the last two entries of a band.
TEST(RunBalls, CyclesThroughTheShapesInStepWithTheRetrace) {
  BallsMachine m(true);
  std::vector<int> shapes;
  std::vector<double> seconds;
  int brightestAbove253 = 0;
  m.onFrame([&](const host::PresentedFrame& frame) {
    const int shape = shapeHeld();
    if (shape >= 0 && (shapes.empty() || shapes.back() != shape)) shapes.push_back(shape);
    seconds.push_back(frame.seconds);
    brightestAbove253 += *std::max_element(frame.pixels, frame.pixels + frameBytes) > 253;
  });
  m.machine.holdEscAfterFrame(1800);
  EXPECT_EQ(runBalls(m.frame), EffectResult::Quit);

  EXPECT_EQ(shapes, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_EQ(brightestAbove253, 0);
  double shortest = 1;
  for (size_t i = 1; i < seconds.size(); ++i) {
    shortest = std::min(shortest, seconds[i] - seconds[i - 1]);
  }
  EXPECT_GT(shortest, 0.99 * retraceSeconds);
}

// The vertices keep their last shape after the effect; the next run starts from shape 0 again.
TEST(RunBalls, EveryRunStartsFromShapeZero) {
  BallsMachine m(true);
  m.machine.holdEscAfterFrame(1000);  // in the hold after the change 1 to 2
  runBalls(m.frame);
  EXPECT_EQ(shapeHeld(), 2);
  host::KeyEventTime now;
  now.seconds = m.machine.clockSeconds();
  m.machine.scheduleKeyBytes(now, {0x81});  // Esc goes up again
  for (int poll = 0; poll < 1000 && keyDown(scanEsc) != 0; ++poll) {
  }
  ASSERT_EQ(keyDown(scanEsc), 0);
  int firstShape = -1;
  m.onFrame([&](const host::PresentedFrame&) {
    if (firstShape < 0) firstShape = shapeHeld();
  });
  m.machine.holdEscAfterFrame(1001);
  runBalls(m.frame);
  EXPECT_EQ(firstShape, 0);
}

}  // namespace
}  // namespace mode13
