// The plain oracle for the terminal picture's dots: each the rounded mean of the source pixels of
// its equal share of the 320 x 200 picture (at least one pixel), through the 6-bit DAC.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/front_end.h"

namespace mode13::host::test {

inline uint32_t oracleDot(const VideoPicture& picture, int dotColumns, int dotRows, int column,
                          int row) {
  if (picture.mode != 0x13) return 0;
  const int x0 = column * 320 / dotColumns;
  const int x1 = std::max(x0 + 1, (column + 1) * 320 / dotColumns);
  const int y0 = row * 200 / dotRows;
  const int y1 = std::max(y0 + 1, (row + 1) * 200 / dotRows);
  uint32_t sums[3] = {0, 0, 0};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint8_t index = picture.pixels[y * 320 + x];
      for (int channel = 0; channel < 3; ++channel) {
        const uint8_t six = picture.dac[index * 3 + channel] & 63;
        sums[channel] += static_cast<uint32_t>((six << 2) | (six >> 4));
      }
    }
  }
  const auto count = static_cast<uint32_t>((x1 - x0) * (y1 - y0));
  uint32_t colour = 0;
  for (uint32_t sum : sums) colour = (colour << 8) | ((sum + count / 2) / count);
  return colour;
}

// Every dot, row-major.
inline std::vector<uint32_t> oracleDots(const VideoPicture& picture, int dotColumns, int dotRows) {
  std::vector<uint32_t> dots;
  dots.reserve(static_cast<size_t>(dotColumns) * dotRows);
  for (int row = 0; row < dotRows; ++row) {
    for (int column = 0; column < dotColumns; ++column) {
      dots.push_back(oracleDot(picture, dotColumns, dotRows, column, row));
    }
  }
  return dots;
}

}  // namespace mode13::host::test
