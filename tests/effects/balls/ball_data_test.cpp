// The ball cluster's built-in data: the three shapes as they are described, and the sprite's
// disc, shading and rim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <tuple>

#include "effects/balls/balls.h"
#include "effects/cube/cube.h"

namespace mode13 {
namespace {

using Point = std::tuple<int, int, int>;

// A tuple compares and orders by value, which both EXPECT_EQ and std::set need.
Point point(int shape, int ball) {
  const int16_t* p = ballShapes[shape][ball];
  return {p[0], p[1], p[2]};
}

// Both ends are included. The set forgets ball order and merges coinciding balls, so a duplicate
// shows up as a missing point.
std::set<Point> points(int shape, int first, int last) {
  std::set<Point> result;
  for (int ball = first; ball <= last; ++ball) result.insert(point(shape, ball));
  return result;
}

// Nine points, 40 apart, in the plane at the given x.
std::set<Point> grid(int x) {
  std::set<Point> result;
  for (int y : {-40, 0, 40}) {
    for (int z : {-40, 0, 40}) result.insert({x, y, z});
  }
  return result;
}

// Shape 0's corners are the cube effect's corner order for a box of half-edge 40.
TEST(BallShapes, ShapeZeroIsACubeFrameWithAStarInside) {
  // The arguments are full edge lengths: 80 puts the corners at plus and minus 40. Balls are
  // compared one by one because their order matters here, unlike in the set comparisons below.
  Vertex corners[cubeCornerCount];
  buildCubeCorners(corners, 80, 80, 80);
  for (int ball = 0; ball < cubeCornerCount; ++ball) {
    EXPECT_EQ(point(0, ball),
              Point(corners[ball].modelX, corners[ball].modelY, corners[ball].modelZ))
        << "ball " << ball;
  }
  // Midpoints of the edges around the two faces z = 40 and z = -40. The four edges parallel to z
  // have no ball.
  const std::set<Point> faceEdgeMidpoints = {{40, 0, 40},  {-40, 0, 40}, {0, 40, 40},
                                             {0, -40, 40}, {40, 0, -40}, {-40, 0, -40},
                                             {0, 40, -40}, {0, -40, -40}};
  EXPECT_EQ(points(0, 8, 15), faceEdgeMidpoints);
  for (int ball = 8; ball <= 15; ++ball) {
    EXPECT_EQ(std::abs(std::get<2>(point(0, ball))), 40) << "ball " << ball;
  }
  const std::set<Point> star = {{20, 0, 0},  {-20, 0, 0}, {0, 20, 0},
                                {0, -20, 0}, {0, 0, 20},  {0, 0, -20}};
  EXPECT_EQ(points(0, 16, 21), star);
}

TEST(BallShapes, ShapeOneIsARoughSphere) {
  // 22 distinct points from 22 balls: no two coincide.
  EXPECT_EQ(points(1, 0, 21).size(), 22u);
  for (int ball = 0; ball < ballCount; ++ball) {
    const auto [x, y, z] = point(1, ball);
    const int squared = x * x + y * y + z * z;
    // A point such as (40, 40, 0) gives 1600 + 1600 = 3200, the lower bound; one on an axis at 60
    // gives 3600, the upper.
    EXPECT_GE(squared, 3200) << "ball " << ball;  // 56.6: "57"
    EXPECT_LE(squared, 3600) << "ball " << ball;
  }
  const std::set<Point> axes = {{0, 0, 60},  {0, 0, -60}, {60, 0, 0},
                                {-60, 0, 0}, {0, 60, 0},  {0, -60, 0}};
  EXPECT_EQ(points(1, 16, 21), axes);
}

TEST(BallShapes, ShapeTwoIsTwoGridsJoinedByFourBars) {
  EXPECT_EQ(points(2, 0, 8), grid(40));
  EXPECT_EQ(points(2, 9, 17), grid(-40));
  // One ball per bar, at x = 0, halfway between matching corners of the two grids.
  const std::set<Point> bars = {{0, 40, 40}, {0, 40, -40}, {0, -40, 40}, {0, -40, -40}};
  EXPECT_EQ(points(2, 18, 21), bars);
}

// The pairing of points between consecutive shapes decides how far each ball travels.
TEST(BallShapes, ConsecutiveShapesDifferByAtMost80ButBall20sYBy100) {
  // The changes form the cycle 0, 1, 2, 0. Each limit applies to a single coordinate, not to the
  // distance in space.
  const struct { int from, to, largest; } changes[] = {{0, 1, 80}, {1, 2, 100}, {2, 0, 80}};
  for (const auto& change : changes) {
    int largest = 0;
    for (int ball = 0; ball < ballCount; ++ball) {
      for (int axis = 0; axis < 3; ++axis) {
        const int difference =
            std::abs(ballShapes[change.to][ball][axis] - ballShapes[change.from][ball][axis]);
        largest = std::max(largest, difference);
        if (difference > 80) {
          EXPECT_EQ(ball, 20) << change.from << " to " << change.to;
          EXPECT_EQ(axis, 1);
        }
      }
    }
    // Equality, not a bound: the longest move must really occur, so shortening it in the data
    // fails too.
    EXPECT_EQ(largest, change.largest) << change.from << " to " << change.to;
  }
  EXPECT_EQ(ballShapes[1][20][1], 60);
  EXPECT_EQ(ballShapes[2][20][1], -40);
}

uint8_t texel(int column, int row) {
  return ballSprite[static_cast<size_t>(row * 50 + column)];
}

bool expectedOpaque(int column, int row) {
  const double dx = column - 24.5;
  const double dy = row - 24.5;
  return dx * dx + dy * dy < 625.0;
}

// Expects an opaque texel, and looks at its four direct neighbours. Positions outside the sprite
// count as transparent, so the disc's texels on the sprite's border are rim as well.
bool onRim(int column, int row) {
  const auto opaqueAt = [](int c, int r) {
    return c >= 0 && c < 50 && r >= 0 && r < 50 && texel(c, r) != 0;
  };
  return !opaqueAt(column - 1, row) || !opaqueAt(column + 1, row) || !opaqueAt(column, row - 1) ||
         !opaqueAt(column, row + 1);
}

TEST(BallSprite, OpaqueTexelsFormTheDisc) {
  int opaque = 0;
  for (int row = 0; row < 50; ++row) {
    int opaqueInRow = 0;
    for (int column = 0; column < 50; ++column) {
      const bool isOpaque = texel(column, row) != 0;
      EXPECT_EQ(isOpaque, expectedOpaque(column, row)) << column << "," << row;
      opaque += isOpaque;
      opaqueInRow += isOpaque;
    }
    if (row >= 20 && row <= 29) {
      EXPECT_EQ(opaqueInRow, 50) << "row " << row;
    }
  }
  EXPECT_EQ(opaque, 1976);
  for (int row : {0, 49}) {
    for (int column = 0; column < 50; ++column) {
      EXPECT_EQ(texel(column, row) != 0, column >= 20 && column <= 29) << column << "," << row;
    }
  }
}

// Brightest (lowest) at the highlight, 1.145 darker per texel of distance with a little grain,
// the rim in the darkest steps that the balls use.
TEST(BallSprite, ShadingRisesFromTheHighlightToTheRim) {
  EXPECT_EQ(texel(25, 24), 32);
  int grainy = 0;
  int interior = 0;
  for (int row = 0; row < 50; ++row) {
    for (int column = 0; column < 50; ++column) {
      const int value = texel(column, row);
      if (value == 0) continue;
      // With a band offset of 192 this range becomes 224 to 253.
      EXPECT_GE(value, 32) << column << "," << row;
      EXPECT_LE(value, 61) << column << "," << row;
      if (onRim(column, row)) {
        EXPECT_GE(value, 58) << "rim " << column << "," << row;
        // Rim texels have their own dark range and would distort the comparison with the line
        // below.
        continue;
      }
      // Ten texels from the highlight the line stands at 31.6 + 11.45 = 43.05, so 42, 43 and 44
      // pass.
      const double line = 31.6 + 1.145 * std::hypot(column - 25, row - 24);
      EXPECT_LE(std::abs(value - line), 1.5) << column << "," << row;
      ++interior;
      // A texel is grainy when it differs from the rounded line; the counts must end up between a
      // quarter and three quarters of the interior.
      grainy += value != static_cast<int>(std::lround(line));
    }
  }
  EXPECT_GT(grainy, interior / 4) << "the shading has its grain";
  EXPECT_LT(grainy, interior * 3 / 4) << "the grain stays slight";
}

}  // namespace
}  // namespace mode13
