// What the two pixel outputs (kitty graphics, sixel) share: the picture last sent, so that only a
// changed one is sent again, and the numbers and cursor moves of their escape sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/front_end.h"

namespace mode13::host {

struct SentPicture {
  bool shown = false;  // the picture below is on the screen
  // The VGA window and the DAC last sent (all zero for a text screen).
  std::vector<uint8_t> pixels, dac;
};

// The pixels and DAC to send for this screen, black for a text screen (its text is printed once
// the terminal is given back), or false when they are the ones on the screen. Sending is taken
// for done; the first picture after a layout clears the screen to black around it.
bool takeChangedPicture(SentPicture& sent, const VideoPicture& video, const uint8_t** pixels,
                        const uint8_t** dac, std::string& out);

void appendDecimal(std::string& out, int value);
// CUP to a cell, counted from 0.
void appendCursorTo(std::string& out, int row, int column);

}  // namespace mode13::host
