// The wave palette against its ramp rules, and the colours that the picture relies on.
#include "effects/wave/wave_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace mode13 {
namespace {

struct Colour {
  int red, green, blue;
  friend bool operator==(const Colour&, const Colour&) = default;
};

Colour entryOf(int i) {
  return {wavePalette[3 * i], wavePalette[3 * i + 1], wavePalette[3 * i + 2]};
}

// The rules as written, evaluated in floating point: every quotient is of small integers, so
// floor and ceil of the double quotient are exact.
int risingBlue(int i) {
  return std::min(static_cast<int>(std::ceil(3.0 * i / 4.0)),
                  13 + static_cast<int>(std::floor(i / 4.0)));
}

Colour ruleFor(int i) {
  if (i <= 89) {
    return {0, std::max(0, static_cast<int>(std::floor(7.0 * (i - 34) / 22.0))), risingBlue(i)};
  }
  if (i <= 179) {
    return {0, std::max(0, static_cast<int>(std::floor(5.0 * (145 - i) / 16.0))),
            risingBlue(179 - i)};
  }
  if (i <= 224) {
    const int level = static_cast<int>(std::lround(4.0 * (i - 179) / 11.0));
    return {0, level, level};
  }
  const int level = static_cast<int>(std::floor((256 - i) / 2.0));
  return {0, level, level};
}

TEST(WavePalette, EveryEntryFollowsItsRamp) {
  for (int i = 0; i < 256; ++i) EXPECT_EQ(entryOf(i), ruleFor(i)) << "entry " << i;
}

TEST(WavePalette, KeyColours) {
  const struct {
    int entry;
    Colour colour;
  } cases[] = {
      {0, {0, 0, 0}},     {24, {0, 0, 18}},   {88, {0, 17, 35}},  {89, {0, 17, 35}},
      {90, {0, 17, 35}},  {179, {0, 0, 0}},   {180, {0, 0, 0}},   {222, {0, 16, 16}},
      {223, {0, 16, 16}}, {224, {0, 16, 16}}, {225, {0, 15, 15}}, {255, {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(entryOf(c.entry), c.colour) << "entry " << c.entry;
  for (uint8_t value : wavePalette) EXPECT_LE(value, 63);
}

// The way down is not an exact mirror of the way up: green is one lower at eight entries.
TEST(WavePalette, WayDownDiffersFromMirrorAtEightEntries) {
  int lower = 0;
  for (int i = 90; i <= 179; ++i) {
    const Colour down = entryOf(i);
    const Colour up = entryOf(179 - i);
    EXPECT_EQ(down.blue, up.blue) << "entry " << i;
    if (down.green != up.green) {
      EXPECT_EQ(down.green, up.green - 1) << "entry " << i;
      ++lower;
    }
  }
  EXPECT_EQ(lower, 8);
}

static_assert(wavePalette[3 * 24 + 2] == 18, "the palette is a constant table");

}  // namespace
}  // namespace mode13
