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
    // Four table loads before their four stores: stored one by one, a store whose address
    // matches a later table load in its low 12 bits holds that load up, and the time of the
    // loop then depends on where the caller's buffer lies.
    for (int column = 0; column < 320; column += 4) {
      const uint32_t first = colours[source[column]];
      const uint32_t second = colours[source[column + 1]];
      const uint32_t third = colours[source[column + 2]];
      const uint32_t fourth = colours[source[column + 3]];
      dest[column] = first;
      dest[column + 1] = second;
      dest[column + 2] = third;
      dest[column + 3] = fourth;
    }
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

std::vector<SharpTap> sharpTaps(int sourceSize, int factor, int targetSize) {
  std::vector<SharpTap> taps(static_cast<size_t>(std::max(0, targetSize)));
  const int64_t enlarged = static_cast<int64_t>(sourceSize) * factor;
  const int64_t twiceTarget = 2 * static_cast<int64_t>(targetSize);
  for (int i = 0; i < targetSize; ++i) {
    // The output pixel's centre in the enlarged picture, (i + 1/2) * enlarged / target - 1/2,
    // in units of 1 / (2 * target).
    const int64_t position = (2 * static_cast<int64_t>(i) + 1) * enlarged - targetSize;
    int64_t pixel = 0;
    int64_t weight = 0;
    if (position > 0) {
      pixel = position / twiceTarget;
      weight = (position % twiceTarget) * 256 / twiceTarget;
    }
    if (pixel + 1 >= enlarged) weight = 0;  // the last pixel has no right-hand neighbour
    SharpTap& tap = taps[static_cast<size_t>(i)];
    tap.first = static_cast<uint16_t>(pixel / factor);
    tap.second = static_cast<uint16_t>(weight == 0 ? tap.first : (pixel + 1) / factor);
    tap.weight = static_cast<uint16_t>(tap.second == tap.first ? 0 : weight);
  }
  return taps;
}

void prepareSharpScaler(SharpScaler& scaler, int width, int height) {
  if (scaler.width == width && scaler.height == height) return;
  scaler.width = width;
  scaler.height = height;
  scaler.columns = sharpTaps(320, std::max(1, width / 320), width);
  scaler.rows = sharpTaps(200, std::max(1, height / 200), height);
  scaler.blendedColumns.clear();
  for (size_t x = 0; x < scaler.columns.size(); ++x) {
    if (scaler.columns[x].weight != 0) scaler.blendedColumns.push_back(static_cast<uint16_t>(x));
  }
  scaler.rowA.assign(static_cast<size_t>(width), 0);
  scaler.rowB.assign(static_cast<size_t>(width), 0);
}

namespace {

void scaleRowAcross(const SharpScaler& scaler, const uint32_t* source, uint32_t* row) {
  const SharpTap* taps = scaler.columns.data();
  const size_t width = scaler.columns.size();
  for (size_t x = 0; x < width; ++x) row[x] = source[taps[x].first];
  for (const uint16_t x : scaler.blendedColumns) {
    row[x] = blendPixels(source[taps[x].first], source[taps[x].second], taps[x].weight);
  }
}

void blendRows(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, size_t width) {
  // Eight pixels at a time through local copies: a fixed count with no aliasing lets the
  // compiler use vector instructions even at -O2.
  constexpr size_t kBatch = 8;
  size_t x = 0;
  for (; x + kBatch <= width; x += kBatch) {
    uint32_t left[kBatch], right[kBatch], blended[kBatch];
    std::memcpy(left, a + x, sizeof left);
    std::memcpy(right, b + x, sizeof right);
    for (size_t i = 0; i < kBatch; ++i) blended[i] = blendPixels(left[i], right[i], weight);
    std::memcpy(out + x, blended, sizeof blended);
  }
  for (; x < width; ++x) out[x] = blendPixels(a[x], b[x], weight);
}

}  // namespace

void scaleSharp(SharpScaler& scaler, const uint32_t* colours, uint32_t* out, size_t pitchPixels) {
  // Consecutive output rows mostly reuse the same one or two source rows: each source row is
  // scaled across once and kept while it is needed.
  int rowInA = -1;
  int rowInB = -1;
  const auto across = [&](int sourceRow, std::vector<uint32_t>& into, int& held) {
    if (held != sourceRow) {
      scaleRowAcross(scaler, colours + sourceRow * 320, into.data());
      held = sourceRow;
    }
  };
  for (size_t y = 0; y < scaler.rows.size(); ++y) {
    const SharpTap tap = scaler.rows[y];
    uint32_t* dest = out + y * pitchPixels;
    if (rowInB == tap.first) {  // the rows moved on by one: the old second is the new first
      std::swap(scaler.rowA, scaler.rowB);
      std::swap(rowInA, rowInB);
    }
    across(tap.first, scaler.rowA, rowInA);
    if (tap.weight == 0) {
      std::copy(scaler.rowA.begin(), scaler.rowA.end(), dest);
      continue;
    }
    across(tap.second, scaler.rowB, rowInB);
    blendRows(scaler.rowA.data(), scaler.rowB.data(), tap.weight, dest, scaler.rowA.size());
  }
}

}  // namespace mode13::host
