// The picture last sent by a pixel output, and the pieces of its escape sequences.
#include "host/terminal/sent_picture.h"

#include <algorithm>

namespace mode13::host {

namespace {

constexpr size_t kPixelCount = 320 * 200;
constexpr size_t kDacSize = 768;

}  // namespace

// Both pointers are set even when the result is false, and they borrow from `video` or the static
// black buffers rather than from `sent`.
bool takeChangedPicture(SentPicture& sent, const VideoPicture& video, const uint8_t** pixels,
                        const uint8_t** dac, std::string& out) {
  static const std::vector<uint8_t> kBlackPixels(kPixelCount), kBlackDac(kDacSize);
  const bool graphics = video.mode == 0x13;
  *pixels = graphics ? video.pixels.data() : kBlackPixels.data();
  *dac = graphics ? video.dac.data() : kBlackDac.data();
  // `shown` is tested first because the stored vectors are empty until a first picture is sent,
  // and comparing would read past their end.
  if (sent.shown && std::equal(*pixels, *pixels + kPixelCount, sent.pixels.begin()) &&
      std::equal(*dac, *dac + kDacSize, sent.dac.begin())) {
    return false;
  }
  if (!sent.shown) out += "\x1b[0;48;2;0;0;0m\x1b[2J";  // black around the picture
  sent.pixels.assign(*pixels, *pixels + kPixelCount);
  sent.dac.assign(*dac, *dac + kDacSize);
  sent.shown = true;
  return true;
}

void appendDecimal(std::string& out, int value) {
  // Digits come out lowest first, so 320 is stored as 0, 2, 3 and written backwards; testing after
  // the division lets 0 still give one digit.
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out += digits[--count];
}

void appendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  // CUP counts from 1, so cell 0, 0 becomes 1;1.
  appendDecimal(out, row + 1);
  out += ';';
  appendDecimal(out, column + 1);
  out += 'H';
}

}  // namespace mode13::host
