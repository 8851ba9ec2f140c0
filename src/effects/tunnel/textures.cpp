// The tunnel's three wall textures and its palette, computed as constant expressions with
// integer arithmetic only, so that the built-in data is the same on every build.
#include "effects/tunnel/textures.h"

#include <cstddef>

#include "gfx/image_maths.h"

namespace mode13 {

namespace {

constexpr int width = 120;

constexpr std::size_t at(int column, int row) {
  return static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column);
}

// The cycle closes from row 146 back to row 0, so the spare row continues it with row 0.
constexpr void repeatFirstRow(WallTexture& texture) {
  for (int column = 0; column < width; ++column)
    texture[at(column, wallTextureCycle)] = texture[at(column, 0)];
}

constexpr int clamp(int value, int low, int high) {
  return value < low ? low : value > high ? high : value;
}

// A fixed bit mixer: the grain's only source of irregularity.
constexpr uint32_t mixBits(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  v *= 0x846CA68Bu;
  v ^= v >> 16;
  return v;
}

// 0 to 255 for a lattice point.
constexpr int latticeValue(int column, int row, uint32_t seed) {
  const uint32_t key = mixBits(static_cast<uint32_t>(column) * 0x9E3779B1u + seed) ^
                       static_cast<uint32_t>(row) * 0x85EBCA77u;
  return static_cast<int>(mixBits(key) & 0xFF);
}

// Smooth value noise along the rows, knots every `spacing` rows; spacing divides the cycle of
// 147 rows, so the noise closes seamlessly. 0 to 255.
constexpr int noiseAlongRows(int lane, int row, int spacing, uint32_t seed) {
  const int knots = wallTextureCycle / spacing;
  const int knot = row / spacing;
  const int from = latticeValue(lane, knot % knots, seed);
  const int to = latticeValue(lane, (knot + 1) % knots, seed);
  // Smoothstep weight 0 to 1024 over the stretch between the two knots.
  const int t = (row % spacing) * 1024 / spacing;
  const int weight = t * t * (3072 - 2 * t) / (1024 * 1024);
  return from + (to - from) * weight / 1024;
}

// ---- the side walls -----------------------------------------------------------------------

constexpr int sphereCount = 6;
constexpr int sphereFirstRow[sphereCount] = {1, 26, 50, 75, 100, 124};
constexpr int sphereLastRow[sphereCount] = {23, 47, 72, 97, 121, 146};
constexpr int sphereFirstColumn = 11;
constexpr int sphereLastColumn = 37;
constexpr int stripeCount = 4;
// Where each stripe starts along the row between two spheres; at a sphere's middle row every
// edge lies `stripeBulge` columns farther out, so the edges run in arcs around the spheres.
constexpr int stripeFirstColumn[stripeCount] = {38, 57, 77, 97};
constexpr int stripeBulge[stripeCount] = {3, 7, 7, 7};

// Offset in half rows from the middle of the nearest sphere, across the cycle's wrap.
constexpr int halfRowsFromNearestSphere(int row) {
  int best = 1000;
  for (int s = 0; s < sphereCount; ++s) {
    const int middle = sphereFirstRow[s] + sphereLastRow[s];
    for (int wrap : {-2 * wallTextureCycle, 0, 2 * wallTextureCycle}) {
      const int offset = 2 * row - (middle + wrap);
      if ((offset < 0 ? -offset : offset) < (best < 0 ? -best : best)) best = offset;
    }
  }
  return best;
}

// 0 to 13: the sphere's light at this texel, or -1 outside every sphere.
constexpr int sphereLight(int column, int row) {
  for (int s = 0; s < sphereCount; ++s) {
    if (row < sphereFirstRow[s] || row > sphereLastRow[s]) continue;
    const int across = 2 * column - (sphereFirstColumn + sphereLastColumn);
    const int along = 2 * row - (sphereFirstRow[s] + sphereLastRow[s]);
    const int acrossRadius = sphereLastColumn - sphereFirstColumn + 1;
    const int alongRadius = sphereLastRow[s] - sphereFirstRow[s] + 1;
    // Squared distance from the middle, 4096 at the sphere's outline.
    const int distance = across * across * 4096 / (acrossRadius * acrossRadius) +
                         along * along * 4096 / (alongRadius * alongRadius);
    if (distance >= 4096) return -1;
    const int height = integerSqrt((4096 - distance) * 4096);  // 0 at the outline, 4096 mid
    return (13 * height + 2048) / 4096;
  }
  return -1;
}

constexpr WallTexture makeSideWallTexture() {
  WallTexture texture{};
  for (int row = 0; row < wallTextureCycle; ++row) {
    const int offset = halfRowsFromNearestSphere(row);  // about -25 to 25
    int stripeStart[stripeCount + 1] = {};
    for (int s = 0; s < stripeCount; ++s)
      stripeStart[s] = stripeFirstColumn[s] + stripeBulge[s] * (625 - offset * offset) / 625;
    stripeStart[stripeCount] = width;

    for (int column = 0; column < width; ++column) {
      int value = 0;
      if (column < sphereFirstColumn) {
        value = 64 + (column * 14 + 5) / 10;  // the edge ramp, 64 to 78
      } else if (const int light = sphereLight(column, row); light >= 0) {
        value = 225 + light;
      } else if (column < stripeStart[0]) {
        value = 66;  // dark brown around the spheres
      } else {
        int stripe = 0;
        while (column >= stripeStart[stripe + 1]) ++stripe;
        // Each stripe rounded like a rib: darkest at its arcs, lightest between them.
        const int stripeWidth = stripeStart[stripe + 1] - stripeStart[stripe];
        const int fromMiddle = 2 * (column - stripeStart[stripe]) - (stripeWidth - 1);
        const int rib =
            3 - clamp((fromMiddle < 0 ? -fromMiddle : fromMiddle) * 4 / (stripeWidth + 1), 0, 3);
        value = 192 + 4 * stripe + rib;
      }
      texture[at(column, row)] = static_cast<uint8_t>(value);
    }
  }
  repeatFirstRow(texture);
  return texture;
}

// ---- the ceiling --------------------------------------------------------------------------

constexpr WallTexture makeCeilingTexture() {
  WallTexture texture{};
  for (int row = 0; row < wallTextureCycle; ++row) {
    for (int column = 0; column < width; ++column) {
      // Broad light and dark streaks a few columns wide, finer grain within them, both long
      // along the tunnel and short across it.
      const int broad = noiseAlongRows(column / 5, row, 21, 0xC0FFEEu) * (5 - column % 5) +
                        noiseAlongRows(column / 5 + 1, row, 21, 0xC0FFEEu) * (column % 5);
      const int grain = noiseAlongRows(column, row, 7, 0xBEEFu);
      const int mixed = (broad / 5 * 5 + grain * 3) / 8;  // 0 to 255, mostly near the middle
      const int level = 128 + (mixed - 128) * 2;          // stretched to the ramp's full width
      texture[at(column, row)] = static_cast<uint8_t>(64 + clamp(level * 16 / 256, 0, 15));
    }
  }
  repeatFirstRow(texture);
  return texture;
}

// ---- the floor ----------------------------------------------------------------------------

constexpr int discFirstColumn = 28;
constexpr int discLastColumn = 90;
constexpr int discCount = 2;
constexpr int discFirstRow[discCount] = {5, 79};
constexpr int discLastRow[discCount] = {70, 144};
constexpr int arcSpacing = 7;  // texels from one arc's crest to the next

constexpr WallTexture makeFloorTexture() {
  WallTexture texture{};
  constexpr int acrossRadius = discLastColumn - discFirstColumn + 1;  // in half texels
  for (int row = 0; row < wallTextureCycle; ++row) {
    for (int column = 0; column < width; ++column) {
      // Distance from the nearest disc's middle in 1/256 of its radius, across the wrap.
      int64_t nearest = int64_t{1} << 40;
      for (int d = 0; d < discCount; ++d) {
        const int alongRadius = discLastRow[d] - discFirstRow[d] + 1;
        for (int wrap : {-2 * wallTextureCycle, 0, 2 * wallTextureCycle}) {
          const int across = 2 * column - (discFirstColumn + discLastColumn);
          const int along = 2 * row - (discFirstRow[d] + discLastRow[d] + wrap);
          const int64_t distance =
              int64_t{across} * across * 65536 / (acrossRadius * acrossRadius) +
              int64_t{along} * along * 65536 / (alongRadius * alongRadius);
          if (distance < nearest) nearest = distance;
        }
      }
      const int radial = integerSqrt(nearest);  // 256 at the outline
      int value = 0;
      if (radial < 256) {
        // A shallow dome: lightest in the middle.
        const int height = integerSqrt((256 - radial) * (256 + radial));  // 0 to 256
        value = 128 + (10 * height + 128) / 256;
      } else {
        // Crests of arcs every arcSpacing texels outward from the outline (radius about 32).
        const int beyond = (radial - 256) * 32;  // in 1/256 texel
        const int phase = beyond % (arcSpacing * 256);
        const int fromCrest = 2 * phase - arcSpacing * 256;  // -spacing..spacing, crest at 0
        const int crest = arcSpacing * 256 - (fromCrest < 0 ? -fromCrest : fromCrest);
        value = 32 + clamp(15 * crest / (arcSpacing * 256), 0, 15);
      }
      texture[at(column, row)] = static_cast<uint8_t>(value);
    }
  }
  repeatFirstRow(texture);
  return texture;
}

// ---- the palette --------------------------------------------------------------------------

constexpr int bandCount = 7;
constexpr int controlCount = 5;
constexpr int controlOffset[controlCount] = {0, 8, 16, 24, 31};
// Red, green, blue at band start + 0, 8, 16, 24 and 31, for the bands from entry 32 upward.
constexpr uint8_t controlPoint[bandCount][controlCount][3] = {
    {{21, 13, 4}, {24, 15, 5}, {29, 18, 7}, {34, 23, 10}, {40, 27, 13}},     // orange brown
    {{7, 4, 2}, {9, 6, 4}, {12, 9, 6}, {17, 13, 9}, {22, 18, 13}},           // dark brown
    {{10, 10, 10}, {14, 14, 14}, {20, 20, 20}, {29, 29, 29}, {37, 37, 37}},  // grey
    {{11, 3, 3}, {14, 5, 5}, {18, 8, 8}, {25, 13, 13}, {33, 19, 19}},        // dark red
    {{8, 16, 25}, {13, 21, 31}, {19, 28, 39}, {24, 34, 44}, {27, 37, 48}},   // blue
    {{9, 1, 12}, {13, 4, 17}, {19, 9, 26}, {27, 15, 37}, {35, 21, 48}},      // purple
    {{0, 8, 8}, {0, 11, 11}, {0, 17, 14}, {0, 24, 18}, {0, 30, 22}},         // teal
};

constexpr Palette makeTunnelPalette() {
  Palette palette{};  // entries 0 to 31 stay black
  for (int band = 0; band < bandCount; ++band) {
    for (int offset = 0; offset < 32; ++offset) {
      int segment = 0;
      while (offset > controlOffset[segment + 1]) ++segment;
      const int from = controlOffset[segment];
      const int span = controlOffset[segment + 1] - from;
      for (int channel = 0; channel < 3; ++channel) {
        const int low = controlPoint[band][segment][channel];
        const int high = controlPoint[band][segment + 1][channel];
        // Straight lines between the control points, rounded to nearest.
        const int value = low + ((high - low) * (offset - from) * 2 + span) / (2 * span);
        palette[static_cast<std::size_t>((32 + 32 * band + offset) * 3 + channel)] =
            static_cast<uint8_t>(value);
      }
    }
  }
  return palette;
}

}  // namespace

constinit const WallTexture sideWallTexture = makeSideWallTexture();
constinit const WallTexture ceilingTexture = makeCeilingTexture();
constinit const WallTexture floorTexture = makeFloorTexture();
constinit const Palette tunnelPalette = makeTunnelPalette();

}  // namespace mode13
