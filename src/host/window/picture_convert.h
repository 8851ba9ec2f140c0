// The display path: the VGA window's palette indices through the 6-bit DAC into the 32-bit
// pixels of the window's texture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/display_link.h"

namespace mode13::host {

// Where a 32-bit pixel format keeps its 8-bit red, green and blue, and the bits set in every
// pixel (alpha, opaque).
struct PixelLayout {
  int redShift = 16;
  int greenShift = 8;
  int blueShift = 0;
  uint32_t opaqueBits = 0xFF000000u;
};

// A layout from channel masks; false unless red, green and blue are whole bytes.
bool pixelLayoutFromMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                          PixelLayout* layout);

using ColourLookup = std::array<uint32_t, 256>;

void buildColourLookup(const uint8_t* dac, const PixelLayout& layout, ColourLookup& lookup);

// One 320x200 picture; pitch is the distance between output rows in pixels (at least 320).
void convertPixels(const uint8_t* pixels, const ColourLookup& lookup, uint32_t* out,
                   size_t pitchPixels);

// The lookup is rebuilt only when the DAC differs from the one it was built from.
struct PictureConverter {
  PixelLayout layout;
  std::array<uint8_t, 768> dac{};
  ColourLookup lookup{};
  bool lookupBuilt = false;
};

// Outside mode 13h the screen shows black (text is printed after the window closes).
void convertPicture(PictureConverter& converter, const VideoPicture& picture, uint32_t* out,
                    size_t pitchPixels);

// Sharp scaling done on the CPU, for renderers that draw on the CPU anyway: the picture enlarged
// by whole factors per axis (nearest neighbour), then smoothed linearly to the target size, in
// one pass. Each output column and row takes two neighbours of the enlarged picture with an
// 8-bit weight; inside a block of one source pixel the weight is 0, so only pixel edges blend.
struct SharpTap {
  uint16_t first = 0;   // source pixel (column or row of the 320x200 picture)
  uint16_t second = 0;  // its neighbour toward the blend
  uint16_t weight = 0;  // of the second, 0 to 255
};

struct SharpScaler {
  int width = 0;
  int height = 0;
  std::vector<SharpTap> columns;
  std::vector<SharpTap> rows;
  std::vector<uint16_t> blendedColumns;  // the columns whose weight is not 0
  std::vector<uint32_t> rowA;            // scratch: two source rows scaled across
  std::vector<uint32_t> rowB;
};

// The taps of one axis: source size, whole factor, target size.
std::vector<SharpTap> sharpTaps(int sourceSize, int factor, int targetSize);
void prepareSharpScaler(SharpScaler& scaler, int width, int height);
// colours: the 320x200 picture already through the DAC; out: width x height at the pitch.
void scaleSharp(SharpScaler& scaler, const uint32_t* colours, uint32_t* out, size_t pitchPixels);

// One 32-bit pixel between two others, each byte channel blended with weight/256 of b.
constexpr uint32_t blendPixels(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t redBlue = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8);
  const uint32_t alphaGreen = ((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight;
  return (redBlue & 0x00FF00FFu) | (alphaGreen & 0xFF00FF00u);
}

}  // namespace mode13::host
