// The picture in sixel graphics: its layout, and the encoder. Each band of six pixel rows is built
// at the source's 320 columns (one sixel per colour and column) and written at the scale by
// multiplying the run lengths, so the cost hardly grows with the scale.
#include "host/terminal/sixel_picture.h"

#include <algorithm>

namespace mode13::host {
namespace {

constexpr int kWidth = 320;
constexpr size_t kPixelCount = 320 * 200;
// 5120 x 3840 pixels, beyond any screen: a terminal that reports more is not believed.
constexpr int kLargestScale = 16;

// Writes into room that the caller has made sure of.
struct BandWriter {
  char* at;

  void number(int value) {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (count > 0) *at++ = digits[--count];
  }

  // `count` sixels of one value: repeated up to three, "!count" beyond.
  void run(int count, uint8_t sixel) {
    const char character = static_cast<char>('?' + sixel);
    if (count > 3) {
      *at++ = '!';
      number(count);
      *at++ = character;
    } else {
      for (int i = 0; i < count; ++i) *at++ = character;
    }
  }
};

int percentOf(uint8_t value6) {
  return ((value6 & 0x3F) * 100 + 31) / 63;
}

}  // namespace

SixelLayout sixelLayoutFor(const TerminalSize& size, CellPixels cell) {
  const bool known = cell.width > 0 && cell.height > 0;
  const int cellWidth = known ? cell.width : 10;
  const int cellHeight = known ? cell.height : 20;
  const int width = size.columns * cellWidth;
  const int height = size.rows * cellHeight;
  const int usable = std::max(0, size.rows - 1) * cellHeight;
  SixelLayout layout;
  layout.scale = std::clamp(std::min(width / 320, usable / 240), 1, kLargestScale);
  const int left = std::max(0, (width - 320 * layout.scale) / 2);
  const int top = std::min(std::max(0, (height - 240 * layout.scale) / 2),
                           std::max(0, usable - 240 * layout.scale));
  layout.column = left / cellWidth;
  layout.marginLeft = left % cellWidth;
  layout.row = top / cellHeight;
  layout.marginTop = top % cellHeight;
  return layout;
}

void encodeSixel(const uint8_t* pixels, const uint8_t* dac, const SixelLayout& layout,
                 SixelScratch& scratch, std::string& out) {
  const int scale = layout.scale;
  const int pictureHeight = 240 * scale;
  const int height = layout.marginTop + pictureHeight;
  // Aspect 1:1 (P1 0 with raster attributes), unset pixels left as they are (P2 1).
  out += "\x1bP0;1;0q\"1;1;";
  appendDecimal(out, layout.marginLeft + kWidth * scale);
  out += ';';
  appendDecimal(out, height);

  std::array<bool, 256> used{};
  for (size_t i = 0; i < kPixelCount; ++i) used[pixels[i]] = true;
  for (int colour = 0; colour < 256; ++colour) {
    if (!used[colour]) continue;
    out += '#';
    appendDecimal(out, colour);
    out += ";2;";
    appendDecimal(out, percentOf(dac[3 * colour]));
    out += ';';
    appendDecimal(out, percentOf(dac[3 * colour + 1]));
    out += ';';
    appendDecimal(out, percentOf(dac[3 * colour + 2]));
  }

  std::array<bool, 256> inBand{};
  for (int top = 0; top < height; top += 6) {
    if (top > 0) out += '-';
    // The band's distinct source rows, each with the sixel bits of the pixel rows it fills.
    const uint8_t* rows[6];
    uint8_t masks[6];
    int rowCount = 0;
    for (int bit = 0; bit < 6; ++bit) {
      const int row = top + bit - layout.marginTop;
      if (row < 0 || row >= pictureHeight) continue;
      const uint8_t* source = pixels + sixelSourceRow(row, scale) * kWidth;
      if (rowCount > 0 && rows[rowCount - 1] == source) {
        masks[rowCount - 1] |= static_cast<uint8_t>(1 << bit);
      } else {
        rows[rowCount] = source;
        masks[rowCount++] = static_cast<uint8_t>(1 << bit);
      }
    }
    scratch.bandColours.clear();
    for (int x = 0; x < kWidth; ++x) {
      for (int r = 0; r < rowCount; ++r) {
        const uint8_t colour = rows[r][x];
        if (!inBand[colour]) {
          inBand[colour] = true;
          scratch.first[colour] = static_cast<int16_t>(x);
          scratch.bandColours.push_back(colour);
        }
        scratch.bits[colour][x] |= masks[r];
        scratch.last[colour] = static_cast<int16_t>(x);
      }
    }
    // The band is written into scratch room of a size known beforehand (a colour selection and
    // the skip to its first column, then at most one run of "!count" and a sixel per column),
    // without a check per byte.
    size_t bound = 1;
    for (const uint8_t colour : scratch.bandColours) {
      bound +=
          1 + 4 + 8 + static_cast<size_t>(scratch.last[colour] - scratch.first[colour] + 1) * 8;
    }
    if (scratch.band.size() < bound) scratch.band.resize(bound);
    BandWriter writer{scratch.band.data()};
    bool firstColour = true;
    for (const uint8_t colour : scratch.bandColours) {
      if (!firstColour) *writer.at++ = '$';
      firstColour = false;
      *writer.at++ = '#';
      writer.number(colour);
      std::array<uint8_t, 320>& bits = scratch.bits[colour];
      const int first = scratch.first[colour];
      const int last = scratch.last[colour];
      if (const int skip = layout.marginLeft + first * scale; skip > 0) writer.run(skip, 0);
      int x = first;
      while (x <= last) {
        const uint8_t sixel = bits[x];
        int end = x + 1;
        while (end <= last && bits[end] == sixel) ++end;
        writer.run((end - x) * scale, sixel);
        x = end;
      }
      std::fill(bits.begin() + first, bits.begin() + last + 1, uint8_t{0});
      inBand[colour] = false;
    }
    out.append(scratch.band.data(), static_cast<size_t>(writer.at - scratch.band.data()));
  }
  out += "\x1b\\";
}

void resizeSixelPicture(SixelPicture& picture, const TerminalSize& size, CellPixels cell) {
  picture.layout = sixelLayoutFor(size, cell);
  picture.sent.shown = false;
}

void renderSixelPicture(SixelPicture& picture, const VideoPicture& video, std::string& out) {
  const uint8_t* pixels = nullptr;
  const uint8_t* dac = nullptr;
  if (!takeChangedPicture(picture.sent, video, &pixels, &dac, out)) return;
  appendCursorTo(out, picture.layout.row, picture.layout.column);
  encodeSixel(pixels, dac, picture.layout, picture.scratch, out);
}

}  // namespace mode13::host
