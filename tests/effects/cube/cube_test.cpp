// The cube's built-in data (palette, face images, face table) and its geometry: corners, facing
// of the faces and the bounds that let the edge walker draw without clipping.
#include "effects/cube/cube.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effects/cube/cube_textures.h"
#include "effects/cube/edge_walker.h"

namespace mode13 {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
Rgb entry(int index) {
  return {objectPalette[3 * index], objectPalette[3 * index + 1], objectPalette[3 * index + 2]};
}

TEST(ObjectPalette, RampsRunFromBrightToDarkByTheNearestInteger) {
  const struct {
    int first;
    Rgb brightest, darkest;
  } ramps[] = {
      {32, {0, 52, 34}, {0, 3, 3}},    {64, {50, 40, 5}, {14, 4, 0}},
      {96, {57, 57, 0}, {11, 11, 0}},  {128, {54, 0, 0}, {11, 0, 0}},
      {160, {47, 52, 57}, {1, 6, 11}}, {192, {53, 53, 53}, {3, 3, 3}},
      {224, {55, 42, 35}, {11, 1, 0}},
  };
  const auto nearest = [](int first, int last, int i) {
    return static_cast<int>(std::lround(first + (last - first) * i / 31.0));
  };
  for (const auto& ramp : ramps) {
    for (int i = 0; i < 32; ++i) {
      const Rgb expected{nearest(ramp.brightest.r, ramp.darkest.r, i),
                         nearest(ramp.brightest.g, ramp.darkest.g, i),
                         nearest(ramp.brightest.b, ramp.darkest.b, i)};
      EXPECT_EQ(entry(ramp.first + i), expected) << ramp.first + i;
    }
  }
  EXPECT_EQ(entry(47), (Rgb{0, 28, 19}));  // 52 - 49 * 15 / 31 = 28.29, 34 - 15 = 19
  for (int i = 0; i < 16; ++i) EXPECT_EQ(entry(i), (Rgb{0, 0, 0})) << i;
}

TEST(ObjectPalette, StarBluesAreTheirOwnTable) {
  const Rgb blues[16] = {{11, 31, 59}, {11, 28, 55}, {11, 24, 50}, {11, 21, 46},
                         {10, 17, 42}, {10, 14, 38}, {10, 10, 33}, {10, 7, 29},
                         {9, 6, 27},   {8, 5, 25},   {7, 4, 22},   {6, 4, 20},
                         {4, 3, 18},   {3, 2, 16},   {2, 1, 13},   {1, 0, 11}};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(entry(16 + i), blues[i]) << 16 + i;
  for (uint8_t value : objectPalette) EXPECT_LE(value, 63);
}

TEST(CubeTextures, UseTheirIndexRangesAndShadeFromTheCentre) {
  const struct {
    int lowest, highest;
  } allowed[3][2] = {{{37, 60}, {64, 81}}, {{41, 60}, {41, 60}}, {{32, 60}, {32, 60}}};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const CubeTexture& texture = cubeTextures[t];
    for (uint8_t value : texture) {
      if (value == 0 && t == 1) continue;
      const bool inFirst = value >= allowed[t][0].lowest && value <= allowed[t][0].highest;
      const bool inSecond = value >= allowed[t][1].lowest && value <= allowed[t][1].highest;
      ASSERT_TRUE(inFirst || inSecond) << int{value};
    }
    // Brightest in the middle, darkest in the corners: compare small blocks of texels.
    const auto mean = [&](int x0, int y0) {
      int sum = 0;
      for (int y = y0; y < y0 + 4; ++y)
        for (int x = x0; x < x0 + 4; ++x) sum += texture[100 * y + x];
      return sum / 16.0;
    };
    EXPECT_GT(mean(0, 0), mean(10, 10) + 2);
    EXPECT_GT(mean(96, 96), mean(86, 86) + 2);
    EXPECT_LT(mean(0, 48), mean(0, 0) - 2);  // the middle of an edge is nearer than the corner
  }
}

TEST(CubeTextures, ShowTheirShapes) {
  const CubeTexture& star = cubeTextures[0];
  const auto isGold = [&](int x, int y) { return star[100 * y + x] >= 64; };
  EXPECT_TRUE(isGold(49, 49));
  EXPECT_GE(star[100 * 49 + 49], 64);
  EXPECT_LE(star[100 * 49 + 49], 67);  // the centre of the star is its brightest gold
  // Six tips about 42 texels out: straight up and down, and 30 degrees off the horizontal.
  for (int angle = 30; angle < 360; angle += 60) {
    const double a = angle * std::acos(-1.0) / 180;
    const int x = static_cast<int>(std::lround(49.5 + 39 * std::cos(a) - 0.5));
    const int y = static_cast<int>(std::lround(49.5 - 39 * std::sin(a) - 0.5));
    EXPECT_TRUE(isGold(x, y)) << "tip at " << angle;
    const int xo = static_cast<int>(std::lround(49.5 + 45 * std::cos(a) - 0.5));
    const int yo = static_cast<int>(std::lround(49.5 - 45 * std::sin(a) - 0.5));
    EXPECT_FALSE(isGold(xo, yo)) << "beyond tip at " << angle;
  }
  EXPECT_TRUE(isGold(49, 9));
  EXPECT_FALSE(isGold(0, 49));  // between the points on the horizontal: field
  EXPECT_GE(*std::max_element(star.begin(), star.end()), 79);

  const CubeTexture& window = cubeTextures[1];
  int transparent = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool inSquare = x >= 26 && x <= 73 && y >= 26 && y <= 73;
      EXPECT_EQ(window[100 * y + x] == 0, inSquare) << x << "," << y;
      transparent += window[100 * y + x] == 0;
    }
  }
  EXPECT_EQ(transparent, 2304);
  // The rim, two texels wide, is darker (a higher index) than the frame just outside it.
  for (int i = 30; i < 70; i += 10) {
    EXPECT_GT(window[100 * i + 25], window[100 * i + 22] + 3) << i;
    EXPECT_GT(window[100 * 74 + i], window[100 * 77 + i] + 3) << i;
  }
}

TEST(CubeCorners, AreHalfTheSizesWithOddSizesLosingTheirHalf) {
  Vertex corners[cubeCornerCount];
  corners[3].viewX = 77;
  buildCubeCorners(corners, 41, 100, -7);
  const int expected[8][3] = {{20, 50, 4},  {-20, 50, 4},  {-20, -50, 4},  {20, -50, 4},
                              {20, 50, -4}, {-20, 50, -4}, {-20, -50, -4}, {20, -50, -4}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(corners[i].modelX, expected[i][0]) << i;
    EXPECT_EQ(corners[i].modelY, expected[i][1]) << i;
    EXPECT_EQ(corners[i].modelZ, expected[i][2]) << i;  // -7 >> 1 is -4: z = -hz is +4
  }
  EXPECT_EQ(corners[3].viewX, 77);
}

TEST(CubeFaces, OppositeFacesShareTheirSideOfTheBox) {
  Vertex corners[cubeCornerCount];
  buildCubeCorners(corners, 100, 100, 100);
  // Each face's four corners lie on one side: one model coordinate is the same for all four.
  const struct {
    int axis, value;
  } sides[6] = {{2, -50}, {1, 50}, {0, -50}, {2, 50}, {1, -50}, {0, 50}};
  for (int face = 0; face < 6; ++face) {
    for (int i = 0; i < 4; ++i) {
      const Vertex& c = corners[cubeFaces[face][i]];
      const int coordinate[3] = {c.modelX, c.modelY, c.modelZ};
      EXPECT_EQ(coordinate[sides[face].axis], sides[face].value) << face;
    }
  }
}

TEST(TransformCube, WithNoTurnOnlyTheFrontFaceFacesTheViewer) {
  Vertex corners[cubeCornerCount];
  buildCubeCorners(corners, 100, 100, 100);
  transformCube(corners, 0, 0, 0, 512);
  // The front face (z = +50) at distance 200 is about 133 pixels wide, centred on (160, 100).
  EXPECT_NEAR(corners[4].screenX - corners[5].screenX, 133, 2);
  EXPECT_NEAR(corners[4].screenY - corners[7].screenY, 133, 2);
  EXPECT_NEAR((corners[4].screenX + corners[5].screenX) / 2.0, 160, 1);
  EXPECT_NEAR((corners[4].screenY + corners[7].screenY) / 2.0, 100, 1);
  const bool positive[6] = {true, false, false, true, false, false};
  for (int face = 0; face < 6; ++face) {
    EXPECT_EQ(faceFacing(corners, cubeFaces[face]) > 0, positive[face]) << face;
  }
}

TEST(TransformCube, EveryShapeOfTheCycleStaysWithinTheWalkersBounds) {
  // The extreme shapes of the cycle, at full scale, in every orientation the equal spin
  // counters give: corners inside columns 1 to 318 and rows 0 to 198 (the walker does not clip),
  // edges of 182 steps at most (so the last texture row is never needed), and face 0 always
  // turned away (positive).
  const int16_t shapes[][3] = {{100, 100, 100}, {41, 100, 100}, {41, 139, 61}, {41, 139, 22},
                               {99, 139, 41},   {99, 139, 60},  {99, 100, 99}, {60, 139, 41}};
  for (const auto& shape : shapes) {
    Vertex corners[cubeCornerCount];
    buildCubeCorners(corners, shape[0], shape[1], shape[2]);
    for (int angle = 0; angle < 256; ++angle) {
      const auto a = static_cast<int16_t>(angle);
      transformCube(corners, a, a, a, 512);
      for (const Vertex& c : corners) {
        ASSERT_GE(c.screenX, 1);
        ASSERT_LE(c.screenX, 318);
        ASSERT_GE(c.screenY, 0);
        ASSERT_LE(c.screenY, 198);
        ASSERT_LE(std::abs(c.viewX), 90);
        ASSERT_LE(std::abs(c.viewY), 90);
      }
      for (const auto& face : cubeFaces) {
        for (const auto& [from, to] : {std::pair{0, 3}, std::pair{1, 2}}) {
          EdgeStepper edge;
          startEdge(corners[face[from]].screenX, corners[face[from]].screenY,
                    corners[face[to]].screenX, corners[face[to]].screenY, edge);
          ASSERT_LE(edge.steps, 182);
        }
      }
      ASSERT_GT(faceFacing(corners, cubeFaces[0]), 0) << angle;
    }
  }
}

}  // namespace
}  // namespace mode13
