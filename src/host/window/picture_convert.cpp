// The display path: palette indices through the DAC into the window texture's 32-bit pixels.
#include "host/window/picture_convert.h"

#include <algorithm>
#include <cstring>

namespace mode13::host {
namespace {

bool byteShift(uint32_t mask, int* shift) {
  for (int candidate = 0; candidate <= 24; candidate += 8) {
    if (mask == (0xFFu << candidate)) {
      *shift = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

bool pixelLayoutFromMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                          PixelLayout* layout) {
  PixelLayout result;
  if (!byteShift(red, &result.redShift) || !byteShift(green, &result.greenShift) ||
      !byteShift(blue, &result.blueShift)) {
    return false;
  }
  result.opaqueBits = alpha;
  *layout = result;
  return true;
}

void buildColourLookup(const uint8_t* dac, const PixelLayout& layout, ColourLookup& lookup) {
  for (size_t index = 0; index < lookup.size(); ++index) {
    const uint32_t red = dacComponentTo8Bit(dac[index * 3]);
    const uint32_t green = dacComponentTo8Bit(dac[index * 3 + 1]);
    const uint32_t blue = dacComponentTo8Bit(dac[index * 3 + 2]);
    lookup[index] = layout.opaqueBits | (red << layout.redShift) | (green << layout.greenShift) |
                    (blue << layout.blueShift);
  }
}

void convertPixels(const uint8_t* pixels, const ColourLookup& lookup, uint32_t* out,
                   size_t pitchPixels) {
  const uint32_t* const colours = lookup.data();
  for (int row = 0; row < 200; ++row) {
    const uint8_t* source = pixels + row * 320;
    uint32_t* dest = out + static_cast<size_t>(row) * pitchPixels;
    for (int column = 0; column < 320; ++column) dest[column] = colours[source[column]];
  }
}

void convertPicture(PictureConverter& converter, const VideoPicture& picture, uint32_t* out,
                    size_t pitchPixels) {
  if (picture.mode != 0x13) {
    for (int row = 0; row < 200; ++row) {
      uint32_t* dest = out + static_cast<size_t>(row) * pitchPixels;
      std::fill(dest, dest + 320, converter.layout.opaqueBits);
    }
    return;
  }
  if (!converter.lookupBuilt ||
      std::memcmp(converter.dac.data(), picture.dac.data(), converter.dac.size()) != 0) {
    converter.dac = picture.dac;
    buildColourLookup(converter.dac.data(), converter.layout, converter.lookup);
    converter.lookupBuilt = true;
  }
  convertPixels(picture.pixels.data(), converter.lookup, out, pitchPixels);
}

}  // namespace mode13::host
