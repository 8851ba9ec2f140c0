// The picture in sixel graphics: the 320 x 200 picture at the largest whole scale whose 4:3 shape
// fits the terminal (320s x 240s pixels, at least 1x), centred, the colour registers from the
// DAC; an encoder of its own that works at the source resolution and multiplies the runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/terminal/cell_picture.h"
#include "host/terminal/sent_picture.h"
#include "host/terminal/terminal_answers.h"

namespace mode13::host {

// Where the picture goes: the cell its sixel image starts at, the transparent margin in pixels
// from that cell's corner to the picture (which centres it to the pixel), and the scale.
struct SixelLayout {
  int column = 0;
  int row = 0;
  int marginLeft = 0;
  int marginTop = 0;
  int scale = 1;
  friend bool operator==(const SixelLayout&, const SixelLayout&) = default;
};

// The layout for a terminal of this size. The picture keeps clear of the last row, where the
// cursor after an image would scroll the screen; cells of an unknown size are taken as 10 x 20.
SixelLayout sixelLayoutFor(const TerminalSize& size, CellPixels cell);

// The picture's pixel rows at a scale: 240 * scale rows, each the source row nearest to it.
inline int sixelSourceRow(int row, int scale) {
  return row * 5 / (6 * scale);
}

// Scratch of the encoder, kept between frames so that a frame allocates nothing.
struct SixelScratch {
  std::array<std::array<uint8_t, 320>, 256> bits{};  // per colour, per source column: its sixel
  std::array<int16_t, 256> first{}, last{};          // the columns a colour has in this band
  std::vector<uint8_t> bandColours;
  std::vector<char> band;  // one band's bytes as they are written
};

// Appends a whole sixel image of the picture (DCS to ST) with the registers of the colours it
// uses: register n is DAC entry n, in percent.
void encodeSixel(const uint8_t* pixels, const uint8_t* dac, const SixelLayout& layout,
                 SixelScratch& scratch, std::string& out);

struct SixelPicture {
  SixelLayout layout;
  SentPicture sent;
  SixelScratch scratch;
};

void resizeSixelPicture(SixelPicture& picture, const TerminalSize& size, CellPixels cell);

// Appends the picture when it differs from the one shown; after a resize first clears the screen
// to black. A text screen shows black.
void renderSixelPicture(SixelPicture& picture, const VideoPicture& video, std::string& out);

}  // namespace mode13::host
