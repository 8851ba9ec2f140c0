// Scaled span copiers: one run of texels stretched or shrunk onto a row or a column of a frame,
// by nearest-texel stepping with an integer error term.
#pragma once

#include <cstdint>

#include "gfx/frame.h"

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

// Many rows scaled from runs of one length onto spans of one length that start in the same
// column (every row of a ball): the row copier's stepping is walked once, by planSpanRow, and
// replayed for each row by copyPlannedSpanRow, which leaves a load, the transparency test and a
// store per pixel. The pixels, texels and clipping are those of scaleSpanRow.
struct SpanRowPlan {
  int16_t firstColumn = 0;         // frame column of the first planned pixel
  int16_t count = 0;               // planned pixels, in consecutive in-frame columns
  int16_t texel[frameWidth] = {};  // the texel that each of them shows, counted from spanSource
};

// Plans scaleSpanRow(srcLen, dstLen, ...) for spans starting at column spanDest.x.
void planSpanRow(int16_t srcLen, int16_t dstLen, SpanRowPlan& plan);

// One planned row: at row spanDest.y, from spanSource, texel 0 transparent.
void copyPlannedSpanRow(const SpanRowPlan& plan, uint8_t colourOffset);

// The plain stepping that both copiers follow, without a frame: emit(pixelIndex, texelIndex)
// for every pixel in the order written. Stretching (dstLen >= srcLen) runs over the pixels,
// shrinking over the texels; a shrink to fewer than half the texels writes one pixel past the
// span (index dstLen), a stretch to more than twice reads one texel past the run (index srcLen).
// The copiers' fast and clipped paths are checked against it.
template <typename Emit>
void stepSpan(int16_t srcLen, int16_t dstLen, Emit&& emit) {
  int pixel = 0;
  int texel = 0;
  if (dstLen >= srcLen) {
    int err = -(dstLen >> 1);  // floor(dstLen / 2), also for a negative length
    for (int n = dstLen;;) {
      emit(pixel, texel);
      if (--n <= 0) return;
      ++pixel;
      err += srcLen;
      if (err > 0) {
        err -= dstLen;
        ++texel;
      }
    }
  }
  int err = -(srcLen >> 1);
  for (int n = srcLen;;) {
    emit(pixel, texel);
    for (;;) {
      if (--n <= 0) return;
      ++texel;
      err += dstLen;
      if (err > 0) break;  // this texel is shown; the ones before it were skipped
    }
    err -= srcLen;
    ++pixel;
  }
}

}  // namespace mode13
