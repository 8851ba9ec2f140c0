// The distance and ripple maps: the cells at their centre and corners, the value of every cell
// from its distance indices, mirror symmetry, and the unused tail of the block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "effects/wave/wave.h"

namespace mode13 {
namespace {

constexpr int blockBytes = 65520;

// Both blocks are filled with 0xAA before the build, so bytes that buildWaveMaps leaves untouched
// past the map can be recognised afterwards.
struct Maps {
  std::vector<uint8_t> distance = std::vector<uint8_t>(blockBytes, 0xAA);
  std::vector<uint8_t> cosine = std::vector<uint8_t>(blockBytes, 0xAA);
  Maps() { buildWaveMaps(distance.data(), cosine.data()); }
  uint8_t distanceAt(int row, int column) const { return distance[320 * row + column]; }
  uint8_t cosineAt(int row, int column) const { return cosine[320 * row + column]; }
};

// Built on the first call and then shared by the tests; being const, it cannot be altered by one
// test for the next.
const Maps& maps() {
  static const Maps built;
  return built;
}

// Distance indices by row and column: the two centre rows/columns are 0, their neighbours 2.
int rowIndex(int row) {
  // Index 1 never occurs: rows 100 to 103 give 2, 0, 0, 2, and both row 0 and row 203 give 102.
  return row <= 100 ? 102 - row : row <= 102 ? 0 : row - 101;
}
// Columns 158 to 161 give 2, 0, 0, 2, and both edges give 160.
int columnIndex(int column) {
  return column <= 158 ? 160 - column : column <= 160 ? 0 : column - 159;
}

TEST(WaveMaps, CentreNeighboursAndCorners) {
  const struct {
    int row, column;
    uint8_t distance, cosine;
  } cases[] = {
      {101, 159, 0, 90},   {101, 160, 0, 90},   {102, 159, 0, 90},  {102, 160, 0, 90},
      {100, 159, 10, 88},  {103, 160, 10, 88},  {101, 158, 10, 88}, {102, 161, 10, 88},
      {0, 0, 180, 38},     {203, 319, 180, 38}, {0, 319, 180, 38},  {101, 0, 32, 218},
      {102, 319, 32, 218},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maps().distanceAt(c.row, c.column), c.distance) << c.row << "," << c.column;
    EXPECT_EQ(maps().cosineAt(c.row, c.column), c.cosine) << c.row << "," << c.column;
  }
}

TEST(WaveMaps, EveryCellFromItsDistanceIndices) {
  for (int row = 0; row < waveMapRows; ++row) {
    for (int column = 0; column < waveMapWidth; ++column) {
      const int n = rowIndex(row);
      const int m = columnIndex(column);
      // The root is rounded to float before either product uses it; that rounding can decide which
      // side of a whole number a product falls, and so the truncated result.
      const double d = static_cast<float>(std::sqrt(static_cast<double>(n * n + m * m)));
      // Wraps modulo 256. At a corner d is about 189.75, so 948 is stored as 180.
      const auto distance = static_cast<uint8_t>(static_cast<int>(5.0 * d) & 0xFF);
      // Truncates towards zero, then keeps the low byte, so negatives wrap: at row 101, column 0,
      // about -38.03 becomes -38 and is stored as 218. Masking needs the int step first.
      const auto cosine = static_cast<uint8_t>(static_cast<int>(90.0 * std::cos(d / 9.5)) & 0xFF);
      ASSERT_EQ(maps().distanceAt(row, column), distance) << row << "," << column;
      ASSERT_EQ(maps().cosineAt(row, column), cosine) << row << "," << column;
    }
  }
}

TEST(WaveMaps, MirrorCellsAreEqual) {
  for (int row = 0; row < waveMapRows; ++row) {
    for (int column = 0; column < waveMapWidth; ++column) {
      for (const uint8_t* map : {maps().distance.data(), maps().cosine.data()}) {
        const uint8_t cell = map[320 * row + column];
        // Row r pairs with 203 - r and column c with 319 - c; the three checks cover the vertical
        // mirror, the horizontal one and both together.
        ASSERT_EQ(cell, map[320 * (203 - row) + column]) << row << "," << column;
        ASSERT_EQ(cell, map[320 * row + 319 - column]) << row << "," << column;
        ASSERT_EQ(cell, map[320 * (203 - row) + 319 - column]) << row << "," << column;
      }
    }
  }
}

TEST(WaveMaps, TheBlockTailIsLeftAlone) {
  // Starts just past the last map cell, so a build that writes even one byte too many fails here.
  for (int i = waveMapBytes; i < blockBytes; ++i) {
    ASSERT_EQ(maps().distance[i], 0xAA) << i;
    ASSERT_EQ(maps().cosine[i], 0xAA) << i;
  }
}

}  // namespace
}  // namespace mode13
