// The display path: the VGA window's palette indices through the 6-bit DAC into the 32-bit
// pixels of the window's texture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// The DAC holds 6 bits per component; the top bits are repeated into the low ones so that 63
// becomes 255 and black stays 0.
constexpr uint8_t dacComponentTo8Bit(uint8_t value) {
  const auto six = static_cast<uint8_t>(value & 0x3F);
  return static_cast<uint8_t>((six << 2) | (six >> 4));
}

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

}  // namespace mode13::host
