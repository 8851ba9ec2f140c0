// The ring rasteriser: wall coverage at the frame border, missing and 45-degree walls, depth
// shading, and whole frames clipped to the frame against a reference drawn on a larger canvas.
#include "effects/tunnel/ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "effects/tunnel/textures.h"
#include "effects/tunnel/tunnel.h"
#include "gfx/random.h"
#include "gfx/span.h"

namespace mode13 {
namespace {

constexpr uint8_t untouched = 0xEE;

// One flat texture per wall, so that every pixel tells which wall drew it.
constexpr uint8_t leftTexel = 1;
constexpr uint8_t rightTexel = 2;
constexpr uint8_t ceilingTexel = 3;
constexpr uint8_t floorTexel = 4;

struct FlatWalls {
  std::array<std::vector<uint8_t>, tunnelWallCount> textures;
  FlatWalls() {
    const uint8_t texels[tunnelWallCount] = {leftTexel, rightTexel, ceilingTexel, floorTexel};
    for (int wall = 0; wall < tunnelWallCount; ++wall) {
      textures[wall].assign(wallTextureBytes, texels[wall]);
      wallTextureRow[wall] = textures[wall].data();
    }
  }
};

struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(frameBytes, untouched);
  Frame() { tunnelTarget = pixels.data(); }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * frameWidth + x)]; }
  int count(uint8_t value) const {
    return static_cast<int>(std::count(pixels.begin(), pixels.end(), value));
  }
};

void setRing(int ring, int halfWidth, int halfHeight, int offsetX, int offsetY) {
  ringHalfWidth[ring] = static_cast<int16_t>(halfWidth);
  ringHalfHeight[ring] = static_cast<int16_t>(halfHeight);
  ringOffsetX[ring] = static_cast<int16_t>(offsetX);
  ringOffsetY[ring] = static_cast<int16_t>(offsetY);
}

class RingTest : public testing::Test {
 protected:
  void TearDown() override { resetTunnelState(); }
};

// Ring 147 is the frame border, so the nearest gap starts at the frame's edges.
TEST_F(RingTest, NearestGapStartsAtTheFrameEdges) {
  setTunnelPerspective(8, 60);
  ringOffsetX = {};
  ringOffsetY = {};
  FlatWalls walls;
  Frame frame;
  drawTunnelRing(146);
  constexpr uint8_t shade = 9;
  // The side walls, drawn last, cover the corners of the first floor and ceiling rows.
  for (int x = 0; x < frameWidth; ++x) {
    const bool sideWall = x < ringLeft(146) || x >= ringRight(146);
    for (int y : {frameHeight - 1, 0}) {
      const uint8_t value = frame.at(x, y);
      const uint8_t flat = y == 0 ? ceilingTexel + shade : floorTexel + shade;
      if (sideWall) {
        ASSERT_TRUE(value == flat || value == leftTexel + shade || value == rightTexel + shade)
            << x << "," << y;
      } else {
        ASSERT_EQ(value, flat) << x << "," << y;
      }
    }
  }
  for (int y = 0; y < frameHeight; ++y) {
    ASSERT_EQ(frame.at(0, y), leftTexel + shade) << y;
    ASSERT_EQ(frame.at(frameWidth - 1, y), rightTexel + shade) << y;
  }
  // The far ring's inside stays as it was.
  EXPECT_EQ(frame.at(159, 99), untouched);
  EXPECT_EQ(frame.at(ringLeft(146), ringTop(146)), untouched);
}

TEST_F(RingTest, ColourOffsetRisesEverySixteenGaps) {
  const struct {
    int16_t gap;
    uint8_t shade;
  } cases[] = {{0, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 2}, {143, 8}, {144, 9}, {146, 9}};
  for (const auto& c : cases) {
    FlatWalls walls;
    Frame frame;
    setRing(c.gap + 1, 60, 40, 0, 0);
    setRing(c.gap, 20, 10, 0, 0);
    drawTunnelRing(c.gap);
    EXPECT_EQ(frame.at(160, 139), floorTexel + c.shade) << c.gap;
    EXPECT_EQ(frame.at(160, 60), ceilingTexel + c.shade) << c.gap;
    EXPECT_EQ(frame.at(100, 100), leftTexel + c.shade) << c.gap;
    EXPECT_EQ(frame.at(219, 100), rightTexel + c.shade) << c.gap;
  }
}

// A far ring that shares an edge line with the near ring leaves that wall out; the other walls
// are still drawn, and the texture rows move on all the same.
TEST_F(RingTest, SharedEdgeGivesNoWall) {
  const struct {
    const char* name;
    int farOffsetX;
    int farOffsetY;
    uint8_t missing;
  } cases[] = {
      {"same top row", 0, -30, ceilingTexel},    // top: 100 - 10 - 30 = 60, as the near ring's
      {"same first column", -30, 0, leftTexel},  // left: 160 - 20 - 30 = 110, as the near ring's
  };
  for (const auto& c : cases) {
    FlatWalls walls;
    Frame frame;
    setRing(1, 50, 40, 0, 0);
    setRing(0, 20, 10, c.farOffsetX, c.farOffsetY);
    const uint8_t* ceilingRow = wallTextureRow[wallIndex(TunnelWall::Ceiling)];
    drawTunnelRing(0);
    EXPECT_EQ(frame.count(c.missing), 0) << c.name;
    for (uint8_t texel : {leftTexel, rightTexel, ceilingTexel, floorTexel})
      if (texel != c.missing) {
        EXPECT_GT(frame.count(texel), 0) << c.name << " " << int{texel};
      }
    EXPECT_EQ(wallTextureRow[wallIndex(TunnelWall::Ceiling)], ceilingRow + wallTextureWidth);
  }
}

// The far top lies 65 rows below the near top, more than the wall's 30 columns: the top edge
// steps down one row per column and no faster.
TEST_F(RingTest, SideWallEdgeRunsAtFortyFiveDegreesAtMost) {
  FlatWalls walls;
  Frame frame;
  setRing(1, 50, 40, 0, 0);  // left 110, top 60
  setRing(0, 20, 5, 0, 30);  // left 140, top 125
  drawTunnelRing(0);
  for (int column = 0; column < 30; ++column) {
    int top = 0;
    while (top < frameHeight && frame.at(110 + column, top) != leftTexel) ++top;
    EXPECT_EQ(top, 60 + column) << "column " << column;
  }
  EXPECT_NE(frame.at(140, 100), leftTexel);
}

// ---- clipping against a reference ---------------------------------------------------------

// The walls stepped as plainly as possible onto a canvas with a margin wide enough for any
// ring table that the effect can build, so that nothing needs clipping.
class ReferenceCanvas {
 public:
  static constexpr int margin = 480;
  static constexpr int width = frameWidth + 2 * margin;
  static constexpr int height = frameHeight + 2 * margin;

  explicit ReferenceCanvas(const std::vector<uint8_t>& frame)
      : pixels_(static_cast<size_t>(width) * height, untouched) {
    for (int y = 0; y < frameHeight; ++y)
      for (int x = 0; x < frameWidth; ++x)
        pixels_[index(x, y)] = frame[static_cast<size_t>(y * frameWidth + x)];
  }

  bool strayed() const { return strayed_; }

  std::vector<uint8_t> frame() const {
    std::vector<uint8_t> frame(frameBytes);
    for (int y = 0; y < frameHeight; ++y)
      for (int x = 0; x < frameWidth; ++x)
        frame[static_cast<size_t>(y * frameWidth + x)] = pixels_[index(x, y)];
    return frame;
  }

  // Gap i between far ring i and near ring i + 1, from the given texture rows.
  void drawGap(int gap, const std::array<const uint8_t*, tunnelWallCount>& rows) {
    const int n = gap + 1;
    const int f = gap;
    auto left = [](int k) { return 160 - ringHalfWidth[k] + ringOffsetX[k]; };
    auto right = [](int k) { return 160 + ringHalfWidth[k] + ringOffsetX[k]; };
    auto top = [](int k) { return 100 - ringHalfHeight[k] + ringOffsetY[k]; };
    auto bottom = [](int k) { return 99 + ringHalfHeight[k] + ringOffsetY[k]; };
    const auto c = static_cast<uint8_t>(gap / 16);
    const int wn = 2 * ringHalfWidth[n];
    const int wf = 2 * ringHalfWidth[f];
    const int hn = 2 * ringHalfHeight[n];
    const int hf = 2 * ringHalfHeight[f];
    wall(rows[wallIndex(TunnelWall::Floor)], true, left(n), bottom(n), 0, -1, bottom(n) - bottom(f),
         left(f) - left(n), (left(n) + wn) - (left(f) + wf), wn, c, false);
    wall(rows[wallIndex(TunnelWall::Ceiling)], true, left(n), top(n), 0, 1, top(f) - top(n),
         left(f) - left(n), (left(n) + wn) - (left(f) + wf), wn, c, false);
    wall(rows[wallIndex(TunnelWall::Left)], false, left(n), top(n), 1, 0, left(f) - left(n),
         top(f) - top(n), (top(n) + hn) - (top(f) + hf), hn, c, true);
    wall(rows[wallIndex(TunnelWall::Right)], false, right(n) - 1, top(n), -1, 0,
         right(n) - right(f), top(f) - top(n), (top(n) + hn) - (top(f) + hf), hn, c, true);
  }

 private:
  size_t index(int x, int y) const {
    return static_cast<size_t>(y + margin) * width + static_cast<size_t>(x + margin);
  }

  void put(int x, int y, uint8_t value) {
    if (x < -margin || x >= width - margin || y < -margin || y >= height - margin) {
      strayed_ = true;
      return;
    }
    pixels_[index(x, y)] = value;
  }

  // count lines (rows or columns) of spans; along a row for floor and ceiling, down a column
  // for the side walls. The start edge moves along the span, the end edge only shortens it;
  // floor and ceiling edges may move several pixels per line, side-wall edges one at most.
  void wall(const uint8_t* row, bool horizontal, int x, int y, int lineStepX, int lineStepY,
            int count, int shiftStart, int shiftEnd, int length, uint8_t c, bool onePerLine) {
    if (count <= 0) return;
    int errStart = -count;
    int errEnd = -count;
    for (int line = 0; line < count; ++line) {
      stepSpan(120, static_cast<int16_t>(length), [&](int pixel, int texel) {
        const uint8_t value = row[texel];
        if (horizontal && value == 0) return;
        put(horizontal ? x + pixel : x, horizontal ? y : y + pixel,
            static_cast<uint8_t>(value + c));
      });
      x += lineStepX;
      y += lineStepY;
      errStart += shiftStart;
      while (errStart > 0) {
        --length;
        (horizontal ? x : y) += 1;
        errStart -= count;
        if (onePerLine) break;
      }
      errEnd += shiftEnd;
      while (errEnd > 0) {
        --length;
        errEnd -= count;
        if (onePerLine) break;
      }
    }
  }

  std::vector<uint8_t> pixels_;
  bool strayed_ = false;
};

// Draws all 147 gaps with the real rasteriser into an exactly frame-sized buffer and with the
// reference, and compares what lies inside the frame.
void expectFrameMatchesReference(Frame& frame, int scroll, const char* what, int trial) {
  ReferenceCanvas reference(frame.pixels);
  std::array<const uint8_t*, tunnelWallCount> rows{};
  auto rowsAt = [&](int row) {
    for (int wall = 0; wall < tunnelWallCount; ++wall)
      rows[wall] = tunnelState.wallTextureBase[wall] + row * wallTextureWidth;
  };
  for (int gap = 0; gap < ringGapCount; ++gap) {
    rowsAt((scroll + gap) % wallTextureCycle);
    reference.drawGap(gap, rows);
  }
  tunnelState.scrollRow = static_cast<int16_t>(scroll);
  drawTunnelRings();
  ASSERT_FALSE(reference.strayed()) << what << " " << trial;
  ASSERT_EQ(frame.pixels, reference.frame()) << what << " " << trial;
}

void useTunnelTextures() {
  tunnelState.wallTextureBase = {sideWallTexture.data(), sideWallTexture.data(),
                                 ceilingTexture.data(), floorTexture.data()};
}

// The effect's own paths, steered by the generator, at random perspectives within the limits.
TEST_F(RingTest, SteeredFramesMatchTheReferenceInsideTheFrame) {
  useTunnelTextures();
  std::mt19937 generator(77);
  Frame frame;
  randomState = 0x9E3779B9;
  tunnelState.steerCountdown = 0;
  ringOffsetX = {};
  ringOffsetY = {};
  for (int step = 0; step < ringCount; ++step) stepTunnelPath();
  for (int trial = 0; trial < 300; ++trial) {
    const auto spacing = static_cast<int16_t>(4 + generator() % 27);
    const auto depth = static_cast<int16_t>(10 * (1 + generator() % 20));
    setTunnelPerspective(spacing, depth);
    expectFrameMatchesReference(frame, trial % wallTextureCycle, "steered", trial);
    for (int step = 0; step < 7; ++step) stepTunnelPath();
  }
}

// Ring tables that no path builds: every ring anywhere within the offsets' range, with half
// sizes that need not shrink away from the viewer, so that rings cross and walls turn inside
// out.
TEST_F(RingTest, TangledRingsMatchTheReferenceInsideTheFrame) {
  useTunnelTextures();
  std::mt19937 generator(4242);
  std::uniform_int_distribution<int> offset(-147, 147);
  std::uniform_int_distribution<int> halfWidth(0, 160);
  std::uniform_int_distribution<int> halfHeight(0, 100);
  Frame frame;
  for (int trial = 0; trial < 60; ++trial) {
    for (int ring = 0; ring < ringCount - 1; ++ring)
      setRing(ring, halfWidth(generator), halfHeight(generator), offset(generator),
              offset(generator));
    setRing(ringCount - 1, 160, 100, 0, 0);
    expectFrameMatchesReference(frame, trial, "tangled", trial);
  }
}

}  // namespace
}  // namespace mode13
