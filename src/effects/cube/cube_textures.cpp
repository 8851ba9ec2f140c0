// The cube's face images, computed when the program is compiled: a green field shaded from the
// centre with an irregular jitter, a gold hexagram on one and a window in another.
#include "effects/cube/cube_textures.h"

#include "gfx/image_maths.h"

namespace mode13 {

namespace {

constexpr int size = cubeTextureSize;

// Green ramp entries: the field is brightest (lowest index) in the middle of the tile.
constexpr int fieldFirst = 32;
constexpr int fieldLast = 60;
constexpr int goldFirst = 64;
constexpr int goldLast = 81;

// The window: a transparent square, edged by a rim of two texels in a darker shade.
constexpr int windowFirst = 26;
constexpr int windowLast = 73;
constexpr int rimWidth = 2;
constexpr int rimDarkening = 8;
constexpr int windowFrameFirst = 41;

// The star's tips lie this far from the centre, in texels.
constexpr int starRadius = 42;

// An integer hash of the texel position: the irregular, reproducible part of the shading.
constexpr uint32_t texelHash(int x, int y, uint32_t salt) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               salt * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// -2 to +2, mostly small: two hashed values in -1..1 summed, with a coarser one mixed in so the
// grain has some clumps rather than pure salt and pepper.
constexpr int jitter(int x, int y) {
  const int fine = static_cast<int>(texelHash(x, y, 1) % 3) - 1;
  const int coarse = static_cast<int>(texelHash(x / 3, y / 3, 2) % 3) - 1;
  return fine + coarse;
}

// Coordinates are doubled so that the tile's centre (49.5, 49.5) is the integer origin.
constexpr int doubledOffset(int texel) {
  return 2 * texel - (size - 1);
}

// Distance from the centre in hundredths of a texel.
constexpr int centreDistance100(int x, int y) {
  const int dx = doubledOffset(x);
  const int dy = doubledOffset(y);
  return static_cast<int>(integerSqrt(static_cast<uint32_t>((dx * dx + dy * dy) * 2500)));
}

constexpr int clampIndex(int value, int low, int high) {
  return value < low ? low : (value > high ? high : value);
}

// About 0.37 index steps per texel of distance: the corners come out near the dark end.
constexpr int fieldShade(int x, int y) {
  return fieldFirst + (37 * centreDistance100(x, y) + 5000) / 10000 + jitter(x, y);
}

// Two equilateral triangles of circumradius starRadius, one with a tip straight up and one with
// a tip straight down. Each is bounded by three edges at its inradius, half the circumradius;
// the edge normals are (0, 1) and (+-sqrt(3)/2, -1/2), with sqrt(3)/2 taken as 866/1000.
constexpr bool insideStar(int x, int y) {
  const int dx = doubledOffset(x);
  const int dy = doubledOffset(y);
  const int n0 = 1000 * dy;
  const int n1 = 866 * dx - 500 * dy;
  const int n2 = -866 * dx - 500 * dy;
  const int limit = 1000 * starRadius;  // half of the doubled circumradius, times 1000
  const bool upward = n0 <= limit && n1 <= limit && n2 <= limit;
  const bool downward = n0 >= -limit && n1 >= -limit && n2 >= -limit;
  return upward || downward;
}

constexpr int starShade(int x, int y) {
  const int steps = goldLast - goldFirst;
  return goldFirst + (steps * centreDistance100(x, y) + 50 * starRadius) / (100 * starRadius) +
         jitter(x, y);
}

constexpr bool insideSquare(int x, int y, int first, int last) {
  return x >= first && x <= last && y >= first && y <= last;
}

constexpr CubeTexture starTexture() {
  CubeTexture texture{};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int index = insideStar(x, y) ? clampIndex(starShade(x, y), goldFirst, goldLast)
                                         : clampIndex(fieldShade(x, y), fieldFirst, fieldLast);
      texture[size * y + x] = static_cast<uint8_t>(index);
    }
  }
  return texture;
}

constexpr CubeTexture windowTexture() {
  CubeTexture texture{};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int index = 0;
      if (!insideSquare(x, y, windowFirst, windowLast)) {
        const bool rim = insideSquare(x, y, windowFirst - rimWidth, windowLast + rimWidth);
        index =
            clampIndex(fieldShade(x, y) + (rim ? rimDarkening : 0), windowFrameFirst, fieldLast);
      }
      texture[size * y + x] = static_cast<uint8_t>(index);
    }
  }
  return texture;
}

constexpr CubeTexture plainTexture() {
  CubeTexture texture{};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      texture[size * y + x] =
          static_cast<uint8_t>(clampIndex(fieldShade(x, y), fieldFirst, fieldLast));
    }
  }
  return texture;
}

}  // namespace

constinit const std::array<CubeTexture, 3> cubeTextures = {starTexture(), windowTexture(),
                                                           plainTexture()};

}  // namespace mode13
