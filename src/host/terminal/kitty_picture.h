// The picture through the kitty graphics protocol: the 320 x 200 picture uploaded as an indexed
// PNG whenever it changes, and shown by the terminal scaled onto a 4:3 block of cells, always as
// the same image and placement so that each upload replaces the last in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/terminal/cell_picture.h"
#include "host/terminal/sent_picture.h"
#include "host/terminal/terminal_answers.h"

namespace mode13::host {

// The image and placement that every upload replaces.
inline constexpr int kKittyImageId = 1313;
// Deletes the image with its data, as the terminal is given back.
inline constexpr char kKittyDeleteImage[] = "\x1b_Ga=d,d=I,i=1313,q=2\x1b\\";

// The largest block of cells of a 4:3 shape, centred; cells of an unknown size are taken as twice
// as tall as wide.
CellRect kittyPictureCells(const TerminalSize& size, CellPixels cell);

struct KittyPicture {
  CellRect cells;
  SentPicture sent;
  std::string png;  // scratch
};

// Lays the picture out for a terminal of this size; the next render clears and uploads.
void resizeKittyPicture(KittyPicture& picture, const TerminalSize& size, CellPixels cell);

// Appends the upload of the picture when it differs from the one shown (nothing otherwise). A
// text screen shows black: the program's text is printed once the terminal is given back.
void renderKittyPicture(KittyPicture& picture, const VideoPicture& video, std::string& out);

// The encodings: an 8-bit indexed PNG with the DAC as palette, or the DAC's colours as 24-bit RGB
// compressed with zlib (kitty's f=24,o=z). Both at the fastest compression.
void encodeIndexedPng(const uint8_t* pixels, const uint8_t* dac, std::string& out);
void encodeZlibRgb(const uint8_t* pixels, const uint8_t* dac, std::string& out);

// Appends `data` to `out` as kitty graphics commands in chunks of base64: `keys` go in the
// first chunk, m=1 marks every chunk that more follow.
void appendKittyChunks(std::string_view keys, std::string_view data, std::string& out);

}  // namespace mode13::host
