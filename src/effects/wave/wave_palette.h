// The wave effect's palette: four linear ramps of green and blue (red is always 0), built from
// their rules as a constant expression.
#pragma once

#include <algorithm>

#include "gfx/frame.h"

namespace mode13 {

// 256 entries of (red, green, blue), 6-bit:
//   0 to 89     black through deep blue to light blue (0, 17, 35)
//   90 to 179   back down to black, green falling a little faster than it rose
//   180 to 224  black up to a dim cyan (0, 16, 16)
//   225 to 255  back to black, meeting entry 0 when the colour index wraps
constexpr Palette buildWavePalette() {
  // Division rounded toward minus infinity: the ramps go negative below their start before they
  // are clamped, where truncation toward zero would round the other way.
  const auto floorDiv = [](int numerator, int denominator) {
    const int quotient = numerator / denominator;
    const bool inexact = quotient * denominator != numerator;
    return inexact && ((numerator < 0) != (denominator < 0)) ? quotient - 1 : quotient;
  };
  const auto ceilDiv = [&](int numerator, int denominator) {
    return -floorDiv(-numerator, denominator);
  };
  // The rising blue of entries 0 to 89; entries 90 to 179 fall back through the same values.
  const auto risingBlue = [&](int entry) {
    return std::min(ceilDiv(3 * entry, 4), 13 + floorDiv(entry, 4));
  };

  Palette palette{};
  for (int entry = 0; entry < 256; ++entry) {
    int green = 0;
    int blue = 0;
    if (entry < 90) {
      green = std::max(0, floorDiv(7 * (entry - 34), 22));
      blue = risingBlue(entry);
    } else if (entry < 180) {
      green = std::max(0, floorDiv(5 * (145 - entry), 16));
      blue = risingBlue(179 - entry);
    } else if (entry < 225) {
      // 4 * (entry - 179) / 11, rounded to the nearest integer.
      green = floorDiv(8 * (entry - 179) + 11, 22);
      blue = green;
    } else {
      green = floorDiv(256 - entry, 2);
      blue = green;
    }
    palette[3 * entry] = 0;
    palette[3 * entry + 1] = static_cast<uint8_t>(green);
    palette[3 * entry + 2] = static_cast<uint8_t>(blue);
  }
  return palette;
}

inline constexpr Palette wavePalette = buildWavePalette();

}  // namespace mode13
