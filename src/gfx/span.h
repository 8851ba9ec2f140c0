// Scaled span copiers: one run of texels stretched or shrunk onto a row or a column of a frame,
// by nearest-texel stepping with an integer error term.
#pragma once

#include <cstdint>

namespace mode13 {

// A pixel of the span target. It may lie outside the frame: the copiers write only the pixels
// that fall inside columns 0..319 and rows 0..199 and give each of them the texel that the
// unclipped stepping gives it.
struct SpanPosition {
  int16_t x = 0;
  int16_t y = 0;
};

// The shared positions, set by the caller before each call and left unchanged by the copiers.
extern const uint8_t* spanSource;  // texel 0 of the run; texel i is spanSource[i]
extern SpanPosition spanDest;      // pixel 0 of the span
extern uint8_t* spanTarget;        // the FrameBuffer written into

// Along a row; texel 0 is transparent. Writes (texel + colourOffset) mod 256.
void scaleSpanRow(int16_t srcLen, int16_t dstLen, uint8_t colourOffset);

// Down a column; every texel is written, texel 0 included.
void scaleSpanColumn(int16_t srcLen, int16_t dstLen, uint8_t colourOffset);

}  // namespace mode13
