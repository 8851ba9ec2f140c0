// The tunnel's built-in look: the texels' bands and layout, and tunnelPalette's bands.
#include "effects/tunnel/textures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mode13 {
namespace {

// Texels are stored row by row, 120 to a row. Nothing checks the indices, so callers must keep
// column below 120 and row within 0 to 147, the spare row.
uint8_t texel(const WallTexture& texture, int column, int row) {
  return texture[static_cast<size_t>(row * 120 + column)];
}

// Both ends of a range count as inside, so {64, 78} accepts 64 and 78 themselves.
bool within(uint8_t value, const std::vector<std::pair<int, int>>& ranges) {
  for (const auto& [low, high] : ranges)
    if (value >= low && value <= high) return true;
  return false;
}

// Every texel sits in the first half of its band (so the depth offset keeps it there), in the
// value ranges of its wall; the spare row continues the cycle with row 0.
TEST(TunnelTextures, TexelsStayInTheirBands) {
  const struct {
    const char* name;
    const WallTexture& texture;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {"side wall", sideWallTexture, {{64, 78}, {192, 207}, {225, 238}}},
      {"ceiling", ceilingTexture, {{64, 79}}},
      {"floor", floorTexture, {{32, 47}, {128, 138}}},
  };
  for (const auto& c : cases) {
    // Collects value / 32 for the texels seen. Each listed range lies in a band of its own (side
    // wall: bands 2, 6 and 7), so comparing the set's size with the number of ranges shows that no
    // listed range went unused.
    std::set<int> bands;
    for (int row = 0; row < wallTextureRows; ++row) {
      for (int column = 0; column < 120; ++column) {
        const uint8_t value = texel(c.texture, column, row);
        ASSERT_TRUE(within(value, c.ranges)) << c.name << " " << column << "," << row;
        // Leaves room for the depth offset, which the tunnel test expects to reach 9 at gap 146: a
        // floor texel of 47 is 15 into its band, and 15 + 9 = 24 is still below 32.
        ASSERT_LT(value % 32, 16) << c.name;
        bands.insert(value / 32);
      }
    }
    EXPECT_EQ(bands.size(), c.ranges.size()) << c.name << ": every listed band is used";
    for (int column = 0; column < 120; ++column)
      ASSERT_EQ(texel(c.texture, column, 147), texel(c.texture, column, 0)) << c.name;
  }
}

bool teal(uint8_t value) {
  return value >= 225;
}
// Stops at 223 while teal starts at 225, so 224, the first entry of the last band, counts as
// neither.
bool purple(uint8_t value) {
  return value >= 192 && value < 224;
}

TEST(TunnelTextures, SideWallLayout) {
  // The edge ramp lightens towards column 10 on every row.
  for (int row = 0; row < wallTextureCycle; ++row) {
    EXPECT_EQ(texel(sideWallTexture, 0, row), 64);
    EXPECT_EQ(texel(sideWallTexture, 10, row), 78);
    // Equal neighbours are allowed. With the ends fixed at 64 and 78, a ramp that never falls also
    // keeps the columns between them in that range.
    for (int column = 1; column <= 10; ++column)
      ASSERT_GE(texel(sideWallTexture, column, row), texel(sideWallTexture, column - 1, row));
  }
  // Six spheres, lightest at their middles, with dark brown rows between them.
  const int firstRows[] = {1, 26, 50, 75, 100, 124};
  // Inclusive, like firstRows. The rows left over (0, 24, 25, 48, 49 and so on) are those checked
  // below to hold no teal, so the two lists must change together.
  const int lastRows[] = {23, 47, 72, 97, 121, 146};
  for (int s = 0; s < 6; ++s) {
    // Rounds down when a sphere has an even number of rows: 26 to 47 gives 36, which must still
    // show the full 238.
    const int middle = (firstRows[s] + lastRows[s]) / 2;
    EXPECT_EQ(texel(sideWallTexture, 24, middle), 238) << s;
    EXPECT_TRUE(teal(texel(sideWallTexture, 24, firstRows[s]))) << s;
    EXPECT_TRUE(teal(texel(sideWallTexture, 24, lastRows[s]))) << s;
    EXPECT_LT(texel(sideWallTexture, 14, middle), 238) << s;
  }
  for (int row : {0, 24, 25, 48, 49, 73, 74, 98, 99, 122, 123})
    for (int column = 11; column < 120; ++column)
      ASSERT_FALSE(teal(texel(sideWallTexture, column, row))) << column << "," << row;
  // Four purple stripes, each lighter than the one before towards column 119.
  for (int row = 0; row < wallTextureCycle; ++row) {
    // Both start at -1 so that column 45 counts as a change and becomes stripe 0; four stripes
    // therefore end at 3.
    int stripe = -1;
    int previousBase = -1;
    for (int column = 45; column < 120; ++column) {
      const uint8_t value = texel(sideWallTexture, column, row);
      ASSERT_TRUE(purple(value)) << column << "," << row;
      // Four values share a base: 192 to 195 give 0, 204 to 207 give 3. As the base never falls,
      // three further changes ending at 3 mean that bases 0, 1, 2 and 3 all occur.
      const int base = (value - 192) / 4;
      ASSERT_GE(base, previousBase) << column << "," << row;
      if (base != previousBase) ++stripe;
      previousBase = base;
    }
    EXPECT_EQ(stripe, 3) << row;
    EXPECT_EQ(previousBase, 3) << row;
  }
}

TEST(TunnelTextures, FloorDiscsAndArcs) {
  // The two discs lie 74 rows apart. Column 35 is already darker than the centre, yet column 30
  // still belongs to the disc.
  for (int middleRow : {37, 111}) {
    const uint8_t centre = texel(floorTexture, 59, middleRow);
    EXPECT_EQ(centre, 138) << middleRow;
    EXPECT_LT(texel(floorTexture, 35, middleRow), centre);
    EXPECT_GE(texel(floorTexture, 30, middleRow), 128);
  }
  for (int row : {5, 70, 79, 144}) EXPECT_GE(texel(floorTexture, 59, row), 128) << row;
  for (int row : {2, 74, 147}) EXPECT_LT(texel(floorTexture, 59, row), 48) << row;
  for (int column : {0, 15, 100, 119}) EXPECT_LT(texel(floorTexture, column, 37), 48);
  // Arcs: going out from a disc, the orange brown rises and falls more than once.
  int turns = 0;
  // Stops at 118 because the loop also reads the column after, and 119 is the last in the row.
  for (int column = 93; column < 119; ++column) {
    const int before = texel(floorTexture, column - 1, 37);
    const int here = texel(floorTexture, column, 37);
    const int after = texel(floorTexture, column + 1, 37);
    // Counts a rise that does not continue. In 40, 42, 42, 41 only the first 42 counts, because
    // the second is not above its predecessor.
    turns += (here > before && here >= after) ? 1 : 0;
  }
  EXPECT_GE(turns, 2);
}

TEST(TunnelPalette, BlackBelowThirtyTwoAndBandsThatBrighten) {
  for (size_t i = 0; i < 32 * 3; ++i) ASSERT_EQ(tunnelPalette[i], 0) << i / 3;
  // Each band's colours at +0, +8, +16, +24 and +31.
  struct Colour {
    uint8_t red, green, blue;
  };
  const struct {
    int bandStart;
    Colour at[5];
  } bands[] = {
      {32, {{21, 13, 4}, {24, 15, 5}, {29, 18, 7}, {34, 23, 10}, {40, 27, 13}}},
      {64, {{7, 4, 2}, {9, 6, 4}, {12, 9, 6}, {17, 13, 9}, {22, 18, 13}}},
      {96, {{10, 10, 10}, {14, 14, 14}, {20, 20, 20}, {29, 29, 29}, {37, 37, 37}}},
      {128, {{11, 3, 3}, {14, 5, 5}, {18, 8, 8}, {25, 13, 13}, {33, 19, 19}}},
      {160, {{8, 16, 25}, {13, 21, 31}, {19, 28, 39}, {24, 34, 44}, {27, 37, 48}}},
      {192, {{9, 1, 12}, {13, 4, 17}, {19, 9, 26}, {27, 15, 37}, {35, 21, 48}}},
      {224, {{0, 8, 8}, {0, 11, 11}, {0, 17, 14}, {0, 24, 18}, {0, 30, 22}}},
  };
  const int offsets[5] = {0, 8, 16, 24, 31};
  for (const auto& band : bands) {
    for (int k = 0; k < 5; ++k) {
      // at[k] belongs to entry bandStart + offsets[k], three bytes per entry: band 64 with k = 2
      // is entry 80, bytes 240 to 242, expected {12, 9, 6}.
      const int entry = band.bandStart + offsets[k];
      const auto at = static_cast<size_t>(entry * 3);
      EXPECT_EQ(tunnelPalette[at], band.at[k].red) << entry;
      EXPECT_EQ(tunnelPalette[at + 1], band.at[k].green) << entry;
      EXPECT_EQ(tunnelPalette[at + 2], band.at[k].blue) << entry;
    }
  }
  for (int entry = 32; entry < 256; ++entry) {
    for (size_t channel = 0; channel < 3; ++channel) {
      // VGA DAC channels hold six bits, so 63 is full intensity. This check precedes the skip
      // below so that it covers band starts too.
      ASSERT_LE(tunnelPalette[static_cast<size_t>(entry * 3) + channel], 63);
      // Brightness restarts at each band: entry 63 is {40, 27, 13} but entry 64 is {7, 4, 2}, so a
      // band's first entry has no predecessor to compare with.
      if (entry % 32 == 0) continue;
      ASSERT_GE(tunnelPalette[static_cast<size_t>(entry * 3) + channel],
                tunnelPalette[static_cast<size_t>((entry - 1) * 3) + channel])
          << entry;
    }
  }
}

}  // namespace
}  // namespace mode13
