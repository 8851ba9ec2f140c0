// Integer helpers for the built-in images, which are computed at compile time so that every
// build carries exactly the same texels.
#pragma once

#include <cstdint>

namespace mode13 {

// floor(sqrt(value)), bit by bit.
constexpr uint32_t integerSqrt(uint64_t value) {
  uint64_t root = 0;
  uint64_t bit = uint64_t{1} << 62;
  while (bit > value) bit >>= 2;
  for (; bit != 0; bit >>= 2) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
  }
  return static_cast<uint32_t>(root);
}

static_assert(integerSqrt(0) == 0 && integerSqrt(1) == 1 && integerSqrt(15) == 3 &&
              integerSqrt(16) == 4 && integerSqrt(4095ull * 4095ull + 8190ull) == 4095);

}  // namespace mode13
