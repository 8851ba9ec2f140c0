// The textured edge walker: edge stepping, facing, the 4-connected textured line with its texel
// stepping, and the spreading of texture rows over a face.
#include "effects/cube/edge_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace mode13 {
namespace {

using Pixel = std::pair<int, int>;
constexpr uint8_t untouched = 0xEE;

// A frame block of its own (65520 bytes, as the shell allocates them), filled with a value that
// no test texture uses.
class EdgeWalkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.assign(65520, untouched);
    lineContext.target = frame.data();
  }
  void TearDown() override { lineContext = TexturedLineContext{}; }

  void useRow(const std::vector<uint8_t>& row, int16_t rowLength) {
    lineContext.texelRow = row.data();
    lineContext.rowLength = rowLength;
  }
  uint8_t at(int x, int y) const { return frame[frameWidth * y + x]; }
  std::set<Pixel> written() const {
    std::set<Pixel> pixels;
    for (int offset = 0; offset < frameBytes; ++offset) {
      if (frame[offset] != untouched) pixels.insert({offset % frameWidth, offset / frameWidth});
    }
    return pixels;
  }

  std::vector<uint8_t> frame;
};

// Texel t of the row holds t + 1, so every read is visible and tells which texel it was.
std::vector<uint8_t> countingRow(int length) {
  std::vector<uint8_t> row(length);
  for (int t = 0; t < length; ++t) row[t] = static_cast<uint8_t>(t + 1);
  return row;
}

TEST(EdgeStepper, WalksExactlyFromStartToEnd) {
  const struct {
    int16_t x0, y0, x1, y1;
  } edges[] = {{0, 0, 5, 2}, {10, 10, 3, 30}, {7, 7, 7, 7}, {100, 50, 20, 49}, {0, 0, 0, -9}};
  for (const auto& e : edges) {
    EdgeStepper edge;
    startEdge(e.x0, e.y0, e.x1, e.y1, edge);
    const int dx = std::abs(e.x1 - e.x0);
    const int dy = std::abs(e.y1 - e.y0);
    EXPECT_EQ(edge.steps, std::max(dx, dy));
    EXPECT_EQ(edge.errorX, -((edge.steps + 1) / 2));
    for (int i = 0; i < edge.steps; ++i) {
      const int x = edge.x;
      const int y = edge.y;
      stepEdge(edge);
      const int moved = dx >= dy ? std::abs(edge.x - x) : std::abs(edge.y - y);
      EXPECT_EQ(moved, 1) << "the longer axis moves on every step";
    }
    EXPECT_EQ(edge.x, e.x1);
    EXPECT_EQ(edge.y, e.y1);
  }
}

TEST(FaceFacing, IsPositiveClockwiseOnTheScreenAndWrapsIn16Bits) {
  Vertex vertices[4];
  const auto place = [&](int i, int16_t x, int16_t y) {
    vertices[i].screenX = x;
    vertices[i].screenY = y;
  };
  place(0, 10, 10);
  place(1, 20, 10);
  place(2, 20, 30);
  place(3, 0, 200);
  const int16_t clockwise[] = {0, 1, 2};
  const int16_t anticlockwise[] = {0, 2, 1};
  EXPECT_EQ(faceFacing(vertices, clockwise), 200);
  EXPECT_EQ(faceFacing(vertices, anticlockwise), -200);

  place(0, 0, 0);
  place(1, 200, 0);
  const int16_t large[] = {0, 1, 3};
  EXPECT_EQ(faceFacing(vertices, large), -25536);  // 40000 kept to 16 bits
}

TEST_F(EdgeWalkerTest, LinesAreFourConnected) {
  const struct {
    int16_t x0, y0, x1, y1;
    std::set<Pixel> pixels;
  } cases[] = {
      {10, 20, 11, 20, {{10, 20}, {11, 20}, {11, 21}}},
      {10, 20, 10, 21, {{10, 20}, {11, 20}, {11, 21}}},
      {0, 0, 3, 3, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 3}}},
      {5, 5, 7, 4, {{5, 5}, {6, 5}, {6, 4}, {7, 4}, {8, 4}}},
      {20, 20, 20, 20, {}},  // a single point draws nothing
  };
  const std::vector<uint8_t> row = countingRow(200);
  for (const auto& c : cases) {
    SetUp();
    useRow(row, 100);
    drawTexturedLine(c.x0, c.y0, c.x1, c.y1);
    EXPECT_EQ(written(), c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
}

TEST_F(EdgeWalkerTest, RowIsStretchedWithAHalfStepIntoTheNextRow) {
  const std::vector<uint8_t> row = countingRow(200);  // this row and the next one
  useRow(row, 100);
  drawTexturedLine(0, 10, 100, 10);
  for (int x = 0; x <= 100; ++x) EXPECT_EQ(at(x, 10), x + 2) << x;  // texels 1 to 101

  SetUp();
  useRow(row, 100);
  drawTexturedLine(60, 0, 10, 0);  // right to left: 50 steps read texels 1, 3, ... 101
  for (int k = 0; k <= 50; ++k) EXPECT_EQ(at(60 - k, 0), 2 * k + 2) << k;

  SetUp();
  useRow(row, 100);
  drawTexturedLine(0, 0, 0, 1);  // one step: texels 50 and 150
  EXPECT_EQ(at(0, 0), 51);
  EXPECT_EQ(at(1, 0), 51);
  EXPECT_EQ(at(1, 1), 151);
}

TEST_F(EdgeWalkerTest, TransparentTexelsLeaveEveryPixelAlone) {
  std::vector<uint8_t> row(200, 0);
  useRow(row, 100);
  drawTexturedLine(10, 20, 11, 20);
  drawTexturedLine(0, 0, 3, 3);
  EXPECT_TRUE(written().empty());

  // Only the second step's texel is transparent: its pixel and its extra pixel stay.
  row = countingRow(200);
  row[50] = 0;  // the diagonal's steps read texels 17, 50, 84 and 117 of a 3-step line
  SetUp();
  useRow(row, 100);
  drawTexturedLine(0, 0, 3, 3);
  EXPECT_EQ(written(), (std::set<Pixel>{{0, 0}, {1, 0}, {2, 2}, {3, 2}, {3, 3}, {4, 3}}));
}

TEST_F(EdgeWalkerTest, BranchFreeLineMatchesThePlainOne) {
  // Lines of every slope and direction, rows of several widths with transparent runs in them.
  std::vector<uint8_t> row(400);
  uint32_t seed = 2024;
  const auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  for (size_t t = 0; t < row.size(); ++t) row[t] = (t / 7) % 4 == 0 ? 0 : static_cast<uint8_t>(t);
  std::vector<uint8_t> plain = frame;
  for (int i = 0; i < 3000; ++i) {
    const auto x0 = static_cast<int16_t>(1 + next(300));
    const auto y0 = static_cast<int16_t>(next(198));
    const int reach = i % 3 == 0 ? 4 : 200;  // many short lines: they step several texels
    const auto x1 = static_cast<int16_t>(std::clamp(x0 + next(2 * reach + 1) - reach, 1, 317));
    const auto y1 = static_cast<int16_t>(std::clamp(y0 + next(2 * reach + 1) - reach, 0, 197));
    const auto w = static_cast<int16_t>(2 + next(199));
    useRow(row, w);
    lineContext.target = frame.data();
    drawTexturedLine(x0, y0, x1, y1);
    lineContext.target = plain.data();
    drawTexturedLinePlain(x0, y0, x1, y1);
    ASSERT_TRUE(frame == plain) << x0 << "," << y0 << " to " << x1 << "," << y1 << " w " << w;
  }
  lineContext.target = frame.data();
}

// The closed form against the plain stepping on every line that fits in the frame: each pair of
// length and minor distance (in the four directions in turn), and each row length up to 400 and
// a few up to the largest on lines of every length.
TEST_F(EdgeWalkerTest, EveryLineOfTheFrameMatchesThePlainStepping) {
  std::vector<uint8_t> row(50000);
  for (size_t t = 0; t < row.size(); ++t) {
    row[t] = (t / 5) % 6 == 0 ? 0 : static_cast<uint8_t>(t % 251 + 1);
  }
  std::vector<uint8_t> plain = frame;
  // Both frames start untouched; after the comparison the rows that the line may reach (a line
  // of one step also writes the row below it) are put back.
  const auto matches = [&](int x0, int y0, int x1, int y1, int w) {
    useRow(row, static_cast<int16_t>(w));
    lineContext.target = frame.data();
    drawTexturedLine(static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                     static_cast<int16_t>(y1));
    lineContext.target = plain.data();
    drawTexturedLinePlain(static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                          static_cast<int16_t>(x1), static_cast<int16_t>(y1));
    const int first = std::max(std::min(y0, y1) - 1, 0) * frameWidth;
    const int end = std::min(std::max(y0, y1) + 2, 200) * frameWidth;
    const bool same = std::equal(frame.begin() + first, frame.begin() + end, plain.begin() + first);
    std::fill(frame.begin() + first, frame.begin() + end, untouched);
    std::fill(plain.begin() + first, plain.begin() + end, untouched);
    return same;
  };
  for (int length = 1; length <= 317; ++length) {
    for (int minor = 0; minor <= std::min(length, 198); ++minor) {
      const int direction = (length + minor) % 4;
      const bool left = direction & 1;
      const bool up = direction & 2;
      const int w = 2 + (length * 7 + minor * 13) % 199;
      const int x0 = left ? 318 : 1;
      const int y0 = up ? 198 : 0;
      const int across = left ? -length : length;
      const int down = up ? -minor : minor;
      ASSERT_TRUE(matches(x0, y0, x0 + across, y0 + down, w)) << length << " " << minor << " " << w;
      if (length > 198) continue;
      const int sideways = left ? -minor : minor;
      const int rows = up ? -length : length;
      ASSERT_TRUE(matches(x0, y0, x0 + sideways, y0 + rows, w))
          << length << " " << minor << " " << w;
    }
  }
  for (int length = 1; length <= 317; ++length) {
    for (int w = 0; w <= 400; ++w)
      ASSERT_TRUE(matches(1, 0, 1 + length, 0, w)) << length << " " << w;
    for (const int w : {1000, 4095, 20000, 32767}) {
      ASSERT_TRUE(matches(318, 10, 318 - length, 10, w)) << length << " " << w;
    }
  }
  lineContext.target = frame.data();
}

// A square face with vertical edges of n steps; row r of the texture is filled with r + 1.
struct SquareFace {
  Vertex vertices[4];
  int16_t corners[4] = {0, 1, 2, 3};
  SquareFace(int16_t left, int16_t top, int16_t width, int16_t steps) {
    const int16_t right = static_cast<int16_t>(left + width);
    const int16_t bottom = static_cast<int16_t>(top + steps);
    const int16_t xs[4] = {left, right, right, left};
    const int16_t ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
      vertices[i].screenX = xs[i];
      vertices[i].screenY = ys[i];
    }
  }
};

std::vector<uint8_t> rowNumberTexture(int w, int h) {
  std::vector<uint8_t> texture(w * h);
  for (int i = 0; i < w * h; ++i) texture[i] = static_cast<uint8_t>(i / w + 1);
  return texture;
}

TEST_F(EdgeWalkerTest, FaceSpreadsTheRowsOverItsLines) {
  const std::vector<uint8_t> texture = rowNumberTexture(100, 100);
  SquareFace face(10, 0, 10, 100);
  EXPECT_EQ(fillTexturedQuad(texture.data(), 100, 100, face.vertices, face.corners), 1);
  // Line k samples row ceil(k * h / (N + 2)) - 1, at least 0: rows 0, 0, 1, 2, ... 98, and
  // the last row is never sampled.
  std::set<int> rowsShown;
  for (int k = 0; k <= 100; ++k) {
    const int row = std::max(0, (k * 100 + 101) / 102 - 1);
    EXPECT_EQ(at(10, k), row + 1) << k;
    rowsShown.insert(at(10, k) - 1);
  }
  EXPECT_EQ(rowsShown.size(), 99u);
  EXPECT_EQ(*rowsShown.rbegin(), 98);
  // Columns run from corner 0 toward corner 1, with the extra pixel one column beyond.
  EXPECT_NE(at(20, 50), untouched);
  EXPECT_EQ(at(21, 50), untouched);
  EXPECT_EQ(at(9, 50), untouched);
}

TEST_F(EdgeWalkerTest, FaceLongerThanItsTextureStaysInsideTheTexture) {
  // An 8 x 4 texture over 30 steps: the rows would run out after 2h - 2 = 6 steps. The texture
  // has exactly its own storage, so any read beyond it is an out-of-bounds access.
  const std::vector<uint8_t> texture = rowNumberTexture(8, 4);
  SquareFace face(10, 10, 3, 30);
  fillTexturedQuad(texture.data(), 8, 4, face.vertices, face.corners);
  std::set<int> rowsShown;
  for (int y = 10; y <= 40; ++y) rowsShown.insert(at(10, y));
  EXPECT_EQ(rowsShown, (std::set<int>{1, 2, 3}));  // rows 0 to h - 2
  EXPECT_EQ(at(10, 40), 3);

  SetUp();
  const std::vector<uint8_t> tooSmall = {5, 5};
  fillTexturedQuad(tooSmall.data(), 2, 1, face.vertices, face.corners);
  EXPECT_TRUE(written().empty());
}

TEST_F(EdgeWalkerTest, LongerEdgeDecidesTheLineCount) {
  // Edge A (corner 0 to 3) has 2 steps, edge B (corner 1 to 2) has 40: B leads, 41 lines, and
  // every line still runs from the edge-A point to the edge-B point.
  const std::vector<uint8_t> texture = rowNumberTexture(100, 100);
  Vertex vertices[4];
  const int16_t xs[4] = {50, 100, 100, 50};
  const int16_t ys[4] = {50, 30, 70, 52};
  for (int i = 0; i < 4; ++i) {
    vertices[i].screenX = xs[i];
    vertices[i].screenY = ys[i];
  }
  const int16_t corners[4] = {0, 1, 2, 3};
  fillTexturedQuad(texture.data(), 100, 100, vertices, corners);
  for (int y = 30; y <= 70; ++y) EXPECT_NE(at(100, y), untouched) << y;
  EXPECT_EQ(at(100, 29), untouched);
  EXPECT_EQ(at(100, 71), untouched);
  EXPECT_NE(at(50, 51), untouched);
  // The fan's rows near edge B: the top line samples row 0, the bottom line row 98 or less.
  EXPECT_EQ(at(99, 30), 1);
  EXPECT_LE(at(99, 70), 99);
  EXPECT_GE(at(99, 70), 90);
}

}  // namespace
}  // namespace mode13
