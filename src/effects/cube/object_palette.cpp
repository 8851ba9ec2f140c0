// objectPalette: the palette of the cube, the stars and the balls. Black, a hand-tuned blue
// ramp for the stars, then eight 32-entry ramps that run from bright to dark.
#include "effects/cube/cube.h"

namespace mode13 {

namespace {

struct Colour {
  uint8_t red, green, blue;
};

struct Ramp {
  int first;  // palette entry of the brightest colour
  Colour brightest;
  Colour darkest;
};

constexpr Ramp objectRamps[] = {
    {32, {0, 52, 34}, {0, 3, 3}},     // green: the cube's faces
    {64, {50, 40, 5}, {14, 4, 0}},    // gold: the star on the cube
    {96, {57, 57, 0}, {11, 11, 0}},   // yellow
    {128, {54, 0, 0}, {11, 0, 0}},    // red
    {160, {47, 52, 57}, {1, 6, 11}},  // steel blue
    {192, {53, 53, 53}, {3, 3, 3}},   // grey
    {224, {55, 42, 35}, {11, 1, 0}},  // tan
};
constexpr int rampLength = 32;

// Entries 16 to 31, brightest first: the stars use 16 to 28.
constexpr Colour starBlues[16] = {
    {11, 31, 59}, {11, 28, 55}, {11, 24, 50}, {11, 21, 46}, {10, 17, 42}, {10, 14, 38},
    {10, 10, 33}, {10, 7, 29},  {9, 6, 27},   {8, 5, 25},   {7, 4, 22},   {6, 4, 20},
    {4, 3, 18},   {3, 2, 16},   {2, 1, 13},   {1, 0, 11},
};
constexpr int firstStarBlue = 16;

// The integer nearest to first + (last - first) * i / 31; with 31 odd no value is half-way.
constexpr uint8_t rampChannel(int first, int last, int i) {
  const int scaled = first * (rampLength - 1) + (last - first) * i;  // never negative
  return static_cast<uint8_t>((2 * scaled + (rampLength - 1)) / (2 * (rampLength - 1)));
}

constexpr void setEntry(Palette& palette, int index, Colour colour) {
  palette[3 * index] = colour.red;
  palette[3 * index + 1] = colour.green;
  palette[3 * index + 2] = colour.blue;
}

constexpr Palette buildObjectPalette() {
  Palette palette{};  // entries 0 to 15 stay black
  for (int i = 0; i < 16; ++i) setEntry(palette, firstStarBlue + i, starBlues[i]);
  for (const Ramp& ramp : objectRamps) {
    for (int i = 0; i < rampLength; ++i) {
      setEntry(palette, ramp.first + i,
               Colour{rampChannel(ramp.brightest.red, ramp.darkest.red, i),
                      rampChannel(ramp.brightest.green, ramp.darkest.green, i),
                      rampChannel(ramp.brightest.blue, ramp.darkest.blue, i)});
    }
  }
  return palette;
}

}  // namespace

constinit const Palette objectPalette = buildObjectPalette();

}  // namespace mode13
