// The cube effect on the machine: the zoom-in, the cycle of shapes, the closing shrink and the
// keys, the pictures of single frames, and the whole program started on the cube.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "effects/cube/cube.h"
#include "effects/cube/cube_textures.h"
#include "effects/cube/edge_walker.h"
#include "effects/tunnel/textures.h"
#include "gfx/random.h"
#include "gfx/starfield.h"
#include "host/machine.h"
#include "services/handlers.h"
#include "services/platform.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

host::MachineOptions machineOptions(std::ostream* trace = nullptr) {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  options.biosTicksAtStart = 0x0001F00D;
  options.trace = trace;
  return options;
}

struct HalfSizes {
  int x, y, z;
  bool operator==(const HalfSizes&) const = default;
};

// A machine with the program's handlers, a frame block and the star field in a backdrop
// block; every presented frame's scale (the matrix keeps it in its last entry) and box.
struct CubeMachine {
  host::Machine machine{machineOptions()};
  FrameBuffer frame = nullptr;
  FrameBuffer backdrop = nullptr;
  std::vector<int32_t> scales;
  std::vector<HalfSizes> boxes;
  std::vector<std::vector<uint8_t>> pictures;
  bool keepPictures = false;

  CubeMachine() {
    resetHandlerState();
    resetRandomState();
    resetStarfieldState();
    resetCubeState();
    frame = realModePointer(dosAllocate(4095), 0);
    backdrop = realModePointer(dosAllocate(4095), 0);
    EXPECT_EQ(initStarfield(backdrop), 0);
    std::fill(backdrop, backdrop + frameBytes, 0);
    installKeyboard();
    installTimer();
    machine.onFramePresented([this](const host::PresentedFrame& presented) {
      scales.push_back(transformMatrix.m[15]);
      boxes.push_back({cubeCorners[0].modelX, cubeCorners[0].modelY, -cubeCorners[0].modelZ});
      if (keepPictures) pictures.emplace_back(presented.pixels, presented.pixels + frameBytes);
      EXPECT_TRUE(std::equal(objectPalette.begin(), objectPalette.end(), presented.dac));
    });
  }
  ~CubeMachine() {
    removeTimer();
    removeKeyboard();
    resetStarfieldState();
    resetCubeState();
  }

  void pressAfterFrame(uint64_t frameNumber, std::vector<uint8_t> bytes) {
    machine.scheduleKeyBytes(host::KeyEventTime::afterFrame(frameNumber), std::move(bytes));
  }
  void pressNow(std::vector<uint8_t> bytes) {
    machine.scheduleKeyBytes(host::KeyEventTime::atSeconds(machine.clockSeconds()),
                             std::move(bytes));
  }
};

constexpr uint8_t releaseCode = 0x80;
constexpr int zoomFrames = 62;
constexpr int cycleFrames = 449;
const std::vector<int32_t> closingFromFull = {508, 502, 494, 484, 472, 458, 442, 424, 404, 382,
                                              358, 332, 304, 274, 242, 208, 172, 134, 94,  52};

TEST(CubeRun, ZoomsInCyclesThroughItsShapesAndShrinksAway) {
  CubeMachine m;
  // Esc after the first frame of the second cycle's second phase.
  const int escFrame = zoomFrames + cycleFrames + 79 + 1;
  m.pressAfterFrame(escFrame, {scanEsc});
  EXPECT_EQ(runCube(m.frame), EffectResult::Quit);
  ASSERT_EQ(m.scales.size(), static_cast<size_t>(escFrame + 20));

  for (int i = 0; i < zoomFrames; ++i) EXPECT_EQ(m.scales[i], 16 + 8 * i) << i;
  for (int i = zoomFrames; i < escFrame; ++i) ASSERT_EQ(m.scales[i], 512) << i;
  const std::vector<int32_t> closing(m.scales.begin() + escFrame, m.scales.end());
  EXPECT_EQ(closing, closingFromFull);

  // Frame numbers from 1: the box at the first and last frame of each phase, then the second
  // cycle, which keeps the last shape through its first phase.
  const struct {
    int frame;
    HalfSizes box;
  } shapes[] = {
      {1, {50, 50, 50}},
      {63, {50, 50, 50}},
      {141, {50, 50, 50}},  // zoom, phase 1
      {142, {49, 50, 50}},
      {200, {20, 50, 50}},  // 2: 99 .. 41
      {239, {20, 50, 50}},
      {240, {20, 50, 49}},
      {278, {20, 69, 30}},  // 3, 4: 101/99 .. 139/61
      {279, {20, 69, 30}},
      {317, {20, 69, 11}},
      {356, {20, 69, 11}},  // 5: z 60 .. 22; 6
      {357, {21, 69, 11}},
      {375, {30, 69, 20}},  // 7: 42/23 .. 60/41
      {376, {30, 69, 20}},
      {414, {49, 69, 20}},
      {453, {49, 69, 20}},  // 8: 61 .. 99; 9
      {454, {49, 69, 21}},
      {472, {49, 69, 30}},  // 10: z 42 .. 60
      {473, {49, 69, 30}},
      {511, {49, 50, 49}},  // 11: 138/61 .. 100/99
      {512, {49, 50, 49}},
      {590, {49, 50, 49}},
      {591, {49, 50, 50}},  // cycle 2
      {escFrame + 20, {49, 50, 50}},
  };
  for (const auto& s : shapes) EXPECT_EQ(m.boxes[s.frame - 1], s.box) << "frame " << s.frame;
}

// Space tapped so briefly that only the phase's own key test sees it (each poll costs the
// machine a microsecond): that phase ends, the next one finds the key up again and the cycle goes
// on with the next shape.
TEST(CubeRun, AKeyReleasedBeforeTheNextTestOnlyShortensThePhase) {
  CubeMachine m;
  const int tapFrame = zoomFrames + 10;  // the tenth frame of the first phase
  m.pressAfterFrame(tapFrame, {scanSpace});
  m.machine.scheduleKeyBytes(host::KeyEventTime::afterFrame(tapFrame, 4e-6),
                             {static_cast<uint8_t>(scanSpace | 0x80)});
  m.pressAfterFrame(tapFrame + 5, {scanEsc});
  EXPECT_EQ(runCube(m.frame), EffectResult::Quit);
  ASSERT_EQ(m.scales.size(), static_cast<size_t>(tapFrame + 5 + 20));
  EXPECT_EQ(m.boxes[tapFrame - 1], (HalfSizes{50, 50, 50}));
  EXPECT_EQ(m.boxes[tapFrame], (HalfSizes{49, 50, 50})) << "the second phase follows at once";
  EXPECT_EQ(m.boxes[tapFrame + 4], (HalfSizes{47, 50, 50}));
}

TEST(CubeRun, EscAlreadyHeldDrawsNothing) {
  CubeMachine m;
  m.pressNow({scanEsc});
  EXPECT_EQ(runCube(m.frame), EffectResult::Quit);
  EXPECT_TRUE(m.scales.empty());
}

TEST(CubeRun, EnterStopsTheZoomAtTheScaleReached) {
  CubeMachine m;
  m.pressAfterFrame(1, {scanEnter});  // frame 1 is at scale 16
  m.pressAfterFrame(30, {scanEsc});
  EXPECT_EQ(runCube(m.frame), EffectResult::Quit);
  ASSERT_EQ(m.scales.size(), 31u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(m.scales[i], 16) << i;
  EXPECT_EQ(m.scales[30], 12);  // the closing from 16 draws one frame
}

TEST(CubeRun, ResultIsFixedBeforeTheClosingShrinkPlaysToItsEnd) {
  const struct {
    const char* name;
    std::vector<uint8_t> press;
    EffectResult result;
  } cases[] = {
      {"Esc", {scanEsc}, EffectResult::Quit},
      {"Space", {scanSpace}, EffectResult::Advance},
      {"Esc and Space", {scanEsc, scanSpace}, EffectResult::Advance},
  };
  for (const auto& c : cases) {
    CubeMachine m;
    m.pressAfterFrame(100, c.press);
    // Releasing the keys, and pressing Space, during the shrink changes nothing.
    std::vector<uint8_t> release;
    for (uint8_t code : c.press) release.push_back(static_cast<uint8_t>(code | releaseCode));
    m.pressAfterFrame(101, release);
    m.pressAfterFrame(105, c.result == EffectResult::Quit ? std::vector<uint8_t>{scanSpace}
                                                          : std::vector<uint8_t>{});
    EXPECT_EQ(runCube(m.frame), c.result) << c.name;
    EXPECT_EQ(m.scales.size(), 120u) << c.name;
  }
}

// Single frames with the spin counters set by hand (the timer handler is not ticking: the
// machine starts with its own).
struct FrameMachine {
  host::Machine machine{machineOptions()};
  FrameBuffer frame = nullptr;
  FrameBuffer backdrop = nullptr;
  CubeState state = cubeStateInit;
  FrameMachine() {
    resetStarfieldState();
    resetCubeState();
    frame = realModePointer(dosAllocate(4095), 0);
    backdrop = realModePointer(dosAllocate(4095), 0);
    EXPECT_EQ(initStarfield(backdrop), 0);
    std::fill(backdrop, backdrop + frameBytes, 0);
    lineContext.target = frame;
    for (int face = 0; face < 6; ++face) {
      state.faceTextures[face] = cubeTextures[2 - face % 3].data();
    }
    state.scale = 512;
    buildCubeCorners(cubeCorners, 100, 100, 100);
  }
  ~FrameMachine() {
    resetStarfieldState();
    resetCubeState();
  }
  void draw(uint16_t angle) {
    resetHandlerState();
    for (uint16_t& ticks : handlerState.spinTicks) ticks = angle;
    drawCubeFrame(frame, state);
  }
  uint8_t at(int x, int y) const { return frame[frameWidth * y + x]; }
};

bool isGreen(uint8_t index) {
  return index >= 32 && index <= 63;
}
bool isGold(uint8_t index) {
  return index >= 64 && index <= 81;
}
bool isStarColour(uint8_t index) {
  return index == 0 || (index >= 16 && index <= 28);
}

TEST(CubeFrame, WithNoTurnOnlyThePlainFrontFaceIsSeen) {
  FrameMachine m;
  m.draw(0);
  EXPECT_EQ(m.state.angleX, 0);
  int green = 0;
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < frameHeight; ++y) {
    for (int x = 0; x < frameWidth; ++x) {
      const uint8_t value = m.at(x, y);
      ASSERT_FALSE(isGold(value)) << x << "," << y;
      if (!isGreen(value)) {
        ASSERT_TRUE(isStarColour(value)) << x << "," << y;
        continue;
      }
      ++green;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_NEAR(right - left, 133, 2);
  EXPECT_NEAR(bottom - top, 133, 2);
  EXPECT_NEAR((left + right) / 2.0, 160, 1.5);
  EXPECT_NEAR((top + bottom) / 2.0, 100, 1.5);
  // Solid inside; the edges lean by a pixel, as sine 0 is not quite 0.
  for (int y = top + 2; y <= bottom - 2; ++y)
    for (int x = left + 2; x <= right - 2; ++x) ASSERT_TRUE(isGreen(m.at(x, y))) << x << "," << y;
  EXPECT_GT(green, (right - left - 1) * (bottom - top - 1));
}

TEST(CubeFrame, FarStarFaceShowsThroughANearWindow) {
  FrameMachine m;
  m.draw(45);
  // The window face turned toward the viewer: the middle of its window is its corners' mean.
  int windowFace = -1;
  for (int face : {1, 4}) {
    if (faceFacing(cubeCorners, cubeFaces[face]) > 0) windowFace = face;
  }
  ASSERT_NE(windowFace, -1);
  int cx = 0, cy = 0;
  for (int16_t corner : cubeFaces[windowFace]) {
    cx += cubeCorners[corner].screenX;
    cy += cubeCorners[corner].screenY;
  }
  cx /= 4;
  cy /= 4;
  const auto goldAround = [&] {
    int gold = 0;
    for (int y = cy - 5; y <= cy + 5; ++y)
      for (int x = cx - 5; x <= cx + 5; ++x) gold += isGold(m.at(x, y));
    return gold;
  };
  EXPECT_GT(goldAround(), 60);  // the far star face, seen through the window
  // Painted without the far faces, the window shows the backdrop there.
  std::fill(m.frame, m.frame + frameBytes, 0);
  for (int face = 1; face < 6; ++face) {
    if (faceFacing(cubeCorners, cubeFaces[face]) > 0) {
      fillTexturedQuad(m.state.faceTextures[face], 100, 100, cubeCorners, cubeFaces[face]);
    }
  }
  EXPECT_EQ(goldAround(), 0);
  EXPECT_EQ(m.at(cx, cy), 0);
}

TEST(CubeFrame, StarsAreTheBackground) {
  FrameMachine m;
  m.draw(0);
  for (int i = 0; i < starCount; ++i) {
    const Vertex& star = starfield.stars[i];
    const bool insideBox =
        star.screenX >= 90 && star.screenX <= 230 && star.screenY >= 30 && star.screenY <= 170;
    if (star.viewZ != -200 && !insideBox) {
      EXPECT_EQ(m.at(star.screenX, star.screenY),
                m.backdrop[frameWidth * star.screenY + star.screenX]);
      EXPECT_TRUE(m.at(star.screenX, star.screenY) >= 16 && m.at(star.screenX, star.screenY) <= 28);
    }
  }
}

// Started with "1": the cube's timer rate and palette first, then the tunnel; the stars stand
// still while the tunnel runs.
TEST(CubeProgram, StartsOnTheCubeAndMovesOnToTheTunnel) {
  char paletteLine[32];
  std::snprintf(paletteLine, sizeof paletteLine, "palette %08X",
                static_cast<unsigned>(crc32(0, objectPalette.data(), objectPalette.size())));
  std::ostringstream trace;
  host::Machine machine(machineOptions(&trace));
  int cubeFrames = 0;
  int tunnelFrames = 0;
  std::vector<Vertex> starsAfterCube;
  machine.onFramePresented([&](const host::PresentedFrame& presented) {
    if (std::equal(objectPalette.begin(), objectPalette.end(), presented.dac)) {
      EXPECT_EQ(tunnelFrames, 0);
      ++cubeFrames;
      starsAfterCube.assign(starfield.stars, starfield.stars + starCount);
    } else if (std::equal(tunnelPalette.begin(), tunnelPalette.end(), presented.dac)) {
      ++tunnelFrames;
    }
  });
  machine.scheduleKeyBytes(host::KeyEventTime::afterFrame(30), {scanSpace});
  machine.scheduleKeyBytes(host::KeyEventTime::afterFrame(31), {scanSpace | releaseCode});
  machine.holdEscAfterFrame(80);
  const host::ProgramExit exit = machine.run({resetProgramState, programMain}, {"mode13", "1"});
  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.returnCode, 0);
  EXPECT_EQ(cubeFrames, 44);  // 30, then the closing shrink from scale 248: 14 frames
  EXPECT_EQ(tunnelFrames, 36);
  const std::string log = trace.str();
  const size_t cubeRate = log.find("divisor 50000");
  ASSERT_NE(cubeRate, std::string::npos);
  EXPECT_NE(log.find(paletteLine), std::string::npos);
  const size_t tunnelRate = log.find("divisor 30000");
  ASSERT_NE(tunnelRate, std::string::npos);
  EXPECT_LT(cubeRate, tunnelRate);
  ASSERT_EQ(starsAfterCube.size(), static_cast<size_t>(starCount));
  for (int i = 0; i < starCount; ++i) {
    EXPECT_EQ(starfield.stars[i].viewZ, starsAfterCube[i].viewZ) << i;
    EXPECT_EQ(starfield.stars[i].screenX, starsAfterCube[i].screenX) << i;
  }
  resetProgramState();
}

}  // namespace
}  // namespace mode13
