// The ball sprite, computed when the program is compiled: a disc of 50 x 50 texels shaded from a
// highlight just off its centre toward a darker rim, with a slight grain.
#include <cstddef>

#include "effects/balls/balls.h"
#include "gfx/image_maths.h"

namespace mode13 {

namespace {

constexpr int size = ballSpriteSize;

// The highlight texel, where the value is lowest (brightest in every band of objectPalette).
constexpr int highlightColumn = 25;
constexpr int highlightRow = 24;

// value = 31.6 + 1.145 * distance from the highlight, in hundredths; the grain moves a texel by
// up to one step before rounding, so a texel lies within 1.5 of that line.
constexpr int baseValue100 = 3160;
constexpr int valuePerTexel1000 = 1145;  // 1.145 per texel, in thousandths
constexpr int grainLimit100 = 100;

constexpr int lowestValue = 32;
constexpr int highestValue = 61;
constexpr int lowestRimValue = 58;

// Doubled coordinates put the image centre (24.5, 24.5) on the integer origin: a texel is inside
// the disc when its centre lies within radius 25, (2c - 49)^2 + (2r - 49)^2 < 50^2.
constexpr bool insideDisc(int column, int row) {
  if (column < 0 || column >= size || row < 0 || row >= size) return false;
  const int dx = 2 * column - (size - 1);
  const int dy = 2 * row - (size - 1);
  return dx * dx + dy * dy < size * size;
}

// A rim texel has a 4-neighbour outside the disc.
constexpr bool onRim(int column, int row) {
  return !insideDisc(column - 1, row) || !insideDisc(column + 1, row) ||
         !insideDisc(column, row - 1) || !insideDisc(column, row + 1);
}

// An integer hash of the texel position: the irregular, reproducible part of the shading.
constexpr uint32_t texelHash(int column, int row) {
  uint32_t h =
      static_cast<uint32_t>(column) * 0x9E3779B1u ^ static_cast<uint32_t>(row) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ (h >> 15);
}

// -1.00 to +1.00 in hundredths.
constexpr int grain100(int column, int row) {
  return static_cast<int>(texelHash(column, row) % (2 * grainLimit100 + 1)) - grainLimit100;
}

constexpr int clampValue(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

constexpr uint8_t texelValue(int column, int row) {
  if (!insideDisc(column, row)) return 0;
  const int dx = column - highlightColumn;
  const int dy = row - highlightRow;
  const int distance100 =
      static_cast<int>(integerSqrt(static_cast<uint32_t>((dx * dx + dy * dy) * 10000)));
  const int line100 = baseValue100 + (valuePerTexel1000 * distance100 + 500) / 1000;
  // The rim carries no grain, so that the outline of every ball stays clean.
  if (onRim(column, row)) {
    return static_cast<uint8_t>(clampValue((line100 + 50) / 100, lowestRimValue, highestValue));
  }
  const int grain = distance100 == 0 ? 0 : grain100(column, row);
  return static_cast<uint8_t>(clampValue((line100 + grain + 50) / 100, lowestValue, highestValue));
}

constexpr std::array<uint8_t, ballSpriteBytes> buildBallSprite() {
  std::array<uint8_t, ballSpriteBytes> sprite{};
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      sprite[static_cast<size_t>(row * size + column)] = texelValue(column, row);
    }
  }
  return sprite;
}

}  // namespace

// constinit: the image is made by the compiler, never at start-up.
constinit const std::array<uint8_t, ballSpriteBytes> ballSprite = buildBallSprite();

}  // namespace mode13
