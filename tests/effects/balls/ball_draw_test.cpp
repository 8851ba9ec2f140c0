// The ball cluster's per-frame pieces that need no machine: the change of shape, the depth
// sort, the placing of the cluster and the drawing of one scaled, clipped sprite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "effects/balls/balls.h"

namespace mode13 {
namespace {

// ---- morphBalls

Vertex scrambled() {
  Vertex v;
  v.screenX = 1111;
  v.screenY = -2222;
  v.modelX = 3333;
  v.modelY = -4444;
  v.modelZ = 5555;
  v.viewX = -6666;
  v.viewY = 7777;
  v.viewZ = -8888;
  return v;
}

// Coordinate i of ball b after morphBalls(source, target, step), for every ball and axis.
std::array<std::array<int, 3>, ballCount> morphed(int source, int target, int16_t step) {
  Vertex vertices[ballCount];
  std::fill(std::begin(vertices), std::end(vertices), scrambled());
  morphBalls(vertices, source, target, step);
  std::array<std::array<int, 3>, ballCount> result{};
  for (int ball = 0; ball < ballCount; ++ball) {
    EXPECT_EQ(vertices[ball].viewX, -6666) << "only the model coordinates are written";
    EXPECT_EQ(vertices[ball].screenY, -2222);
    result[ball] = {vertices[ball].modelX, vertices[ball].modelY, vertices[ball].modelZ};
  }
  return result;
}

int shapeAt(int shape, int ball, int axis) {
  return ballShapes[shape][ball][axis];
}

TEST(MorphBalls, StepZeroGivesTheSourceAndAHundredTheTarget) {
  const int changes[][2] = {{0, 1}, {1, 2}, {2, 0}};
  for (const auto& change : changes) {
    const auto start = morphed(change[0], change[1], 0);
    const auto end = morphed(change[0], change[1], 100);
    for (int ball = 0; ball < ballCount; ++ball) {
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(start[ball][axis], shapeAt(change[0], ball, axis)) << ball << "/" << axis;
        EXPECT_EQ(end[ball][axis], shapeAt(change[1], ball, axis)) << ball << "/" << axis;
      }
    }
  }
}

// Every coordinate moves at the same rate and stops at its target: at step 40 of the change
// 0 to 1 the moves of 40 or less are complete and the longer ones have gone 40 units.
TEST(MorphBalls, StepFortyCompletesShortMovesAndHalvesTheLongest) {
  const auto result = morphed(0, 1, 40);
  int halfDone = 0;
  for (int ball = 0; ball < ballCount; ++ball) {
    for (int axis = 0; axis < 3; ++axis) {
      const int from = shapeAt(0, ball, axis);
      const int to = shapeAt(1, ball, axis);
      if (std::abs(to - from) <= 40) {
        EXPECT_EQ(result[ball][axis], to) << ball << "/" << axis;
      } else {
        EXPECT_EQ(result[ball][axis], from + (to > from ? 40 : -40)) << ball << "/" << axis;
        if (std::abs(to - from) == 80) {
          EXPECT_EQ(result[ball][axis], (from + to) / 2);
          ++halfDone;
        }
      }
    }
  }
  EXPECT_GT(halfDone, 0);
}

// Ball 20's y is the one move of 100: at step 98 it still lacks two units.
TEST(MorphBalls, Ball20sYIsTheLastToArriveInTheChangeOneToTwo) {
  const auto almost = morphed(1, 2, 98);
  for (int ball = 0; ball < ballCount; ++ball) {
    for (int axis = 0; axis < 3; ++axis) {
      const int expected = ball == 20 && axis == 1 ? -38 : shapeAt(2, ball, axis);
      EXPECT_EQ(almost[ball][axis], expected) << ball << "/" << axis;
    }
  }
  EXPECT_EQ(morphed(1, 2, 100)[20][1], -40);
  EXPECT_EQ(morphed(1, 2, 1000)[20][1], -40);
}

// ---- sortBallsByDepth

std::array<uint16_t, ballCount> sorted(std::array<int16_t, ballCount> keys) {
  std::array<uint16_t, ballCount> order{};
  std::iota(order.begin(), order.end(), uint16_t{0});
  sortBallsByDepth(keys.data(), order.data());
  return order;
}

std::array<int16_t, ballCount> keysFrom(std::initializer_list<int16_t> first, int16_t rest) {
  std::array<int16_t, ballCount> keys{};
  keys.fill(rest);
  std::copy(first.begin(), first.end(), keys.begin());
  return keys;
}

TEST(SortBallsByDepth, EqualKeysLeaveTheOrderAndTiesFollowTheSelectionSteps) {
  std::array<uint16_t, ballCount> identity{};
  std::iota(identity.begin(), identity.end(), uint16_t{0});
  EXPECT_EQ(sorted(keysFrom({}, -7)), identity);

  const auto order = sorted(keysFrom({5, 3, 3}, 100));
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[1], 2);
  EXPECT_EQ(order[2], 0);
}

TEST(SortBallsByDepth, ListsTheBallsFromFarthestToNearest) {
  const std::array<int16_t, ballCount> cases[] = {
      {21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
      {-101, 62, 0, -5, 17, -101, 33, -40, 62, 8, -1, 0, -77, 45, 12, -3, 9, 9, -60, 20, 5, -2},
  };
  for (const auto& keys : cases) {
    const auto order = sorted(keys);
    std::array<uint16_t, ballCount> seen = order;
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < ballCount; ++i) ASSERT_EQ(seen[i], i) << "a permutation";
    for (int i = 1; i < ballCount; ++i) {
      EXPECT_LE(keys[order[i - 1]], keys[order[i]]) << "position " << i;
    }
  }
}

// ---- transformBalls

// The depth shift is in model units, scaled with the cluster and never turned; projection is
// from distance 200 onto centre (160, 100).
TEST(TransformBalls, ScalesShiftsAndProjectsTheCluster) {
  const struct {
    int16_t x, y, z;
    int16_t angleX, angleY, angleZ;
    int32_t scale;
    int16_t depth;
    int viewX, viewY, viewZ, screenX, screenY;
  } cases[] = {
      {0, 0, 0, 64, 100, 200, 512, -2, 0, 0, -2, 160, 100},
      {0, 0, 0, 7, 7, 8, 356, -80, 0, 0, -56, 160, 100},  // -55.6 rounded down
      {0, 0, 0, 0, 0, 0, 256, -80, 0, 0, -40, 160, 100},
      {50, 0, 0, 0, 0, 0, 512, -50, 50, 0, -50, 200, 100},  // 160 + 50 * 200 / 250
      {0, -40, 0, 0, 0, 0, 512, -2, 0, -40, -2, 160, 61},   // 100 - 40 * 200 / 202
  };
  for (const auto& c : cases) {
    Vertex vertices[ballCount];
    vertices[5].modelX = c.x;
    vertices[5].modelY = c.y;
    vertices[5].modelZ = c.z;
    transformBalls(vertices, c.angleX, c.angleY, c.angleZ, c.scale, c.depth);
    const Vertex& v = vertices[5];
    // The stored tables need not turn by exactly nothing at angle 0: one unit of slack.
    EXPECT_NEAR(v.viewX, c.viewX, 1) << c.x << "," << c.y << " scale " << c.scale;
    EXPECT_NEAR(v.viewY, c.viewY, 1) << c.x << "," << c.y << " scale " << c.scale;
    EXPECT_NEAR(v.viewZ, c.viewZ, c.x == 0 && c.y == 0 ? 0 : 1) << c.x << "," << c.y;
    EXPECT_NEAR(v.screenX, c.screenX, 1) << c.x << "," << c.y;
    EXPECT_NEAR(v.screenY, c.screenY, 1) << c.x << "," << c.y;
    EXPECT_EQ(vertices[21].screenX, 160) << "every vertex is projected";
  }
}

// ---- drawBall

constexpr uint8_t background = 7;
constexpr uint8_t guardByte = 0xEE;

// A frame with a guard band of a whole frame before and after it, so that a stray write past
// either end shows up.
struct GuardedFrame {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(3 * frameBytes, guardByte);
  const uint8_t* sprite = ballSprite.data();
  GuardedFrame() { std::fill_n(frame(), frameBytes, background); }
  ~GuardedFrame() { resetBallsState(); }
  void draw(int16_t centreX, int16_t centreY, int16_t size, uint8_t bandOffset,
            void (*drawWith)(int16_t, int16_t, int16_t, uint8_t) = &drawBall) {
    ballDrawContext.target = frame();
    ballDrawContext.sprite = sprite;
    drawWith(centreX, centreY, size, bandOffset);
  }
  uint8_t* frame() { return bytes.data() + frameBytes; }
  uint8_t at(int x, int y) { return frame()[y * frameWidth + x]; }
  bool guardsIntact() const {
    const auto isGuard = [](uint8_t b) { return b == guardByte; };
    return std::all_of(bytes.begin(), bytes.begin() + frameBytes, isGuard) &&
           std::all_of(bytes.end() - frameBytes, bytes.end(), isGuard);
  }
  int changedPixels() {
    return static_cast<int>(frameBytes - std::count(frame(), frame() + frameBytes, background));
  }
};

// A sprite whose texels name their row (row r holds r + 1), with a 51st row that must never be
// read.
std::vector<uint8_t> rowNamingSprite() {
  std::vector<uint8_t> sprite(51 * 50);
  for (int row = 0; row < 51; ++row) {
    std::fill_n(sprite.begin() + row * 50, 50, static_cast<uint8_t>(row == 50 ? 200 : row + 1));
  }
  return sprite;
}

TEST(DrawBall, StepsThroughTheSpriteRowsByAnErrorTerm) {
  const struct {
    int16_t size;
    std::vector<int> rows;
  } cases[] = {
      {50, {}},  // filled below: one to one
      {25, {0,  1,  3,  5,  7,  9,  11, 13, 15, 17, 19, 21, 23,
            25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47}},
      {10, {0, 4, 9, 14, 19, 24, 29, 34, 39, 44}},
      {4, {0, 12, 24, 37}},
      {1, {0}},
  };
  const std::vector<uint8_t> sprite = rowNamingSprite();
  for (auto c : cases) {
    if (c.size == 50) {
      c.rows.resize(50);
      std::iota(c.rows.begin(), c.rows.end(), 0);
    }
    GuardedFrame f;
    f.sprite = sprite.data();
    const int16_t centreX = 120;
    const int16_t centreY = 90;
    f.draw(centreX, centreY, c.size, 0);
    const int left = centreX - c.size / 2;
    const int top = centreY - c.size / 2;
    EXPECT_EQ(f.at(left - 1, top), background) << "size " << c.size;
    EXPECT_EQ(f.at(left, top - 1), background) << "size " << c.size;
    EXPECT_EQ(f.at(left, top + c.size), background) << "size " << c.size;
    for (int k = 0; k < c.size; ++k) {
      EXPECT_EQ(f.at(left, top + k), c.rows[k] + 1) << "size " << c.size << " row " << k;
    }
  }
}

// The square's bottom-right corner sits at (318, 198), so the last sprite row and the right end
// of every row stay inside the frame, stretched or not.
struct Centre {
  int16_t x, y;
};
Centre anchoredBottomRight(int16_t size) {
  const int half = size / 2;
  return {static_cast<int16_t>(319 - size + half - 1), static_cast<int16_t>(199 - size + half)};
}

TEST(DrawBall, NeverReadsPastTheLastSpriteRow) {
  const std::vector<uint8_t> sprite = rowNamingSprite();
  for (int16_t size = 1; size <= 318; ++size) {
    GuardedFrame f;
    f.sprite = sprite.data();
    const Centre centre = anchoredBottomRight(size);
    f.draw(centre.x, centre.y, size, 0);
    EXPECT_EQ(std::count(f.frame(), f.frame() + frameBytes, 200), 0) << "size " << size;
    EXPECT_TRUE(f.guardsIntact()) << "size " << size;
  }
}

TEST(DrawBall, AtFullSizeShowsTheSpriteInTheBallsBand) {
  GuardedFrame f;
  f.draw(100, 80, 50, 192);
  for (int row = 0; row < 50; ++row) {
    for (int column = 0; column < 50; ++column) {
      const uint8_t texel = ballSprite[row * 50 + column];
      EXPECT_EQ(f.at(75 + column, 55 + row), texel == 0 ? background : texel + 192)
          << column << "," << row;
    }
  }
  EXPECT_EQ(f.changedPixels(), 1976);
  const uint8_t brightest = *std::min_element(
      f.frame(), f.frame() + frameBytes,
      [](auto a, auto b) { return (a == background ? 255 : a) < (b == background ? 255 : b); });
  EXPECT_EQ(brightest, 224);
  EXPECT_EQ(*std::max_element(f.frame(), f.frame() + frameBytes), 253) << "never 254 or 255";
}

TEST(DrawBall, SizeOneWritesTwoPixelsOfWhichOnlyTheSecondIsOpaque) {
  GuardedFrame f;
  f.draw(40, 30, 1, 32);
  EXPECT_EQ(f.at(40, 30), background);  // texel 0 of row 0 is transparent
  EXPECT_EQ(f.at(41, 30), 59 + 32);     // texel 26 of row 0
  EXPECT_EQ(f.changedPixels(), 1);
}

TEST(DrawBall, SizeZeroOrLessDrawsNothing) {
  for (int16_t size : {int16_t{0}, int16_t{-1}, int16_t{-50}, int16_t{-32768}}) {
    GuardedFrame f;
    f.draw(160, 100, size, 0);
    EXPECT_EQ(f.changedPixels(), 0) << "size " << size;
    EXPECT_TRUE(f.guardsIntact());
  }
}

// A ball crossing an edge shows exactly the part of the same ball drawn whole that lies inside.
TEST(DrawBall, ClipsToTheFrame) {
  const struct {
    int16_t x, y, size;
  } cases[] = {
      {0, 0, 50},     {319, 199, 50}, {-20, 100, 45},  {340, 100, 45},  {160, -24, 50},
      {160, 224, 50}, {5, 195, 10},   {318, 5, 4},     {319, 100, 1},   {-1, 100, 1},
      {319, 0, 24},   {0, 199, 100},  {-60, 100, 100}, {160, 260, 100},
  };
  GuardedFrame whole;
  for (const auto& c : cases) {
    std::fill_n(whole.frame(), frameBytes, background);
    whole.draw(160, 100, c.size, 64);
    GuardedFrame clipped;
    clipped.draw(c.x, c.y, c.size, 64);
    EXPECT_TRUE(clipped.guardsIntact()) << c.x << "," << c.y << " size " << c.size;
    int mismatches = 0;
    for (int y = 0; y < frameHeight; ++y) {
      for (int x = 0; x < frameWidth; ++x) {
        const int wholeX = x - c.x + 160;
        const int wholeY = y - c.y + 100;
        const bool inWhole =
            wholeX >= 0 && wholeX < frameWidth && wholeY >= 0 && wholeY < frameHeight;
        const uint8_t expected = inWhole ? whole.at(wholeX, wholeY) : background;
        mismatches += clipped.at(x, y) != expected;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.x << "," << c.y << " size " << c.size;
  }
}

// Whatever the size and centre, nothing outside the frame is written; a ball far larger than the
// frame covers all of it with its disc.
TEST(DrawBall, HugeAndFarAwayBallsStayInsideTheFrame) {
  const struct {
    int16_t x, y, size;
    bool coversFrame;
  } cases[] = {
      {160, 100, 400, true},          {160, 100, 32767, true},      {0, 0, 1000, true},
      {-32768, -32768, 32767, false}, {32767, 32767, 32767, false}, {-32768, 100, 50, false},
      {32767, 100, 50, false},        {100, -32768, 32767, false},  {-400, 100, 300, false},
      {100, 32767, 100, false},
  };
  for (const auto& c : cases) {
    GuardedFrame f;
    f.draw(c.x, c.y, c.size, 96);
    EXPECT_TRUE(f.guardsIntact()) << c.x << "," << c.y << " size " << c.size;
    if (c.coversFrame) {
      const bool allInBand = std::all_of(f.frame(), f.frame() + frameBytes,
                                         [](uint8_t p) { return p >= 128 && p <= 157; });
      EXPECT_TRUE(allInBand) << c.x << "," << c.y << " size " << c.size;
    } else {
      EXPECT_EQ(f.changedPixels(), 0) << c.x << "," << c.y << " size " << c.size;
    }
  }
}

// drawBall walks the row copier's stepping once per ball; drawn row by row with the copier itself
// every ball must come out the same, clipped or not.
TEST(DrawBall, MatchesTheBallDrawnRowByRowWithTheRowCopier) {
  const std::vector<uint8_t> rowNaming = rowNamingSprite();
  const struct {
    int16_t x, y;
  } centres[] = {{160, 100}, {3, 100}, {316, 100}, {160, 2}, {160, 197}, {-30, -30}, {340, 220}};
  for (const uint8_t* sprite : {ballSprite.data(), static_cast<const uint8_t*>(rowNaming.data())}) {
    for (const auto& centre : centres) {
      for (int16_t size = 1; size <= 130; ++size) {
        GuardedFrame fast;
        GuardedFrame plain;
        fast.sprite = sprite;
        plain.sprite = sprite;
        fast.draw(centre.x, centre.y, size, 160);
        plain.draw(centre.x, centre.y, size, 160, &drawBallWithRowCopier);
        ASSERT_TRUE(fast.bytes == plain.bytes)
            << "size " << size << " at " << centre.x << "," << centre.y;
      }
    }
    // Stretched past twice the sprite's width, with the right end of the rows in the frame.
    for (int16_t size = 90; size <= 318; ++size) {
      const Centre centre = anchoredBottomRight(size);
      GuardedFrame fast;
      GuardedFrame plain;
      fast.sprite = sprite;
      plain.sprite = sprite;
      fast.draw(centre.x, centre.y, size, 160);
      plain.draw(centre.x, centre.y, size, 160, &drawBallWithRowCopier);
      ASSERT_TRUE(fast.bytes == plain.bytes) << "size " << size;
    }
  }
}

}  // namespace
}  // namespace mode13
