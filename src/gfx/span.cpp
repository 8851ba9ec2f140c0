// Scaled span copiers: one run of texels stretched or shrunk onto a row or a column of the frame,
// with the pixels that fall outside the frame discarded.
#include "gfx/span.h"

#include <algorithm>
#include <cstddef>

#include "gfx/frame.h"

namespace mode13 {

const uint8_t* spanSource = nullptr;
SpanPosition spanDest;
uint8_t* spanTarget = nullptr;

namespace {

constexpr int rowStep = 1;
constexpr int columnStep = frameWidth;

// The index of the last pixel that the stepping writes. A shrink to fewer than half the texels
// ends one pixel past the span; a length of 0 or less still writes pixel 0.
int lastPixelIndex(int16_t srcLen, int16_t dstLen) {
  if (dstLen <= 0) return 0;
  if (dstLen >= srcLen) return dstLen - 1;
  const int halfSource = (srcLen + 1) >> 1;  // ceil(srcLen / 2)
  return dstLen < halfSource ? dstLen : dstLen - 1;
}

// The stepping's texels in closed form: a stretch gives pixel i the texel
// floor((i * srcLen + dstLen - 1 - floor(dstLen / 2)) / dstLen); a shrink gives pixel 0 texel 0
// and pixel j > 0 the texel at which its error term passed zero for the jth time,
// floor((floor(srcLen / 2) + dstLen + (j - 1) * srcLen) / dstLen). Walked by the error term, each
// pixel's texel waits on the comparison made for the pixel before, and a compiler that makes that
// step a select leaves the loop as slow as that chain; as a running sum in 32.32 fixed point the
// texel is a shift, and nothing passes from pixel to pixel but one addition. Multiplying by
// ceil(2^32 / dstLen) gives the exact quotient while numerator x (its excess over 2^32 / dstLen)
// stays below 2^32; for lengths up to this the numerator is below 2^21 and the excess 2^10.
constexpr int longestClosedForm = 1024;

template <int step, bool transparentZero>
void copyByPosition(const uint8_t* source, uint8_t* pixel, int count, uint64_t position,
                    uint64_t advance, uint8_t colourOffset) {
  for (; count > 0; --count) {
    const uint8_t texel = source[position >> 32];
    if (!transparentZero || texel != 0) *pixel = static_cast<uint8_t>(texel + colourOffset);
    pixel += step;
    position += advance;
  }
}

// The plain stepping of stepSpan with nothing but the load, the transparency test, the store and
// the texel's position in the loop: used when every pixel of the span lies inside the frame.
template <int step, bool transparentZero>
void copyInside(const uint8_t* source, uint8_t* pixel, int16_t srcLen, int16_t dstLen,
                uint8_t colourOffset) {
  if (srcLen >= 0 && dstLen >= 1 && srcLen <= longestClosedForm && dstLen <= longestClosedForm) {
    const uint64_t reciprocal = uint64_t{0xFFFFFFFFu / static_cast<uint32_t>(dstLen)} + 1;
    const uint64_t advance = static_cast<uint64_t>(srcLen) * reciprocal;
    if (dstLen >= srcLen) {
      const auto first = static_cast<uint64_t>(dstLen - 1 - (dstLen >> 1));
      copyByPosition<step, transparentZero>(source, pixel, dstLen, first * reciprocal, advance,
                                            colourOffset);
    } else {
      const auto second = static_cast<uint64_t>((srcLen >> 1) + dstLen);
      copyByPosition<step, transparentZero>(source, pixel, 1, 0, 0, colourOffset);
      copyByPosition<step, transparentZero>(source, pixel + step, lastPixelIndex(srcLen, dstLen),
                                            second * reciprocal, advance, colourOffset);
    }
    return;
  }
  // Negative and empty lengths, and runs longer than the closed form covers: the error term as
  // stepSpan walks it.
  stepSpan(srcLen, dstLen, [&](int pixelIndex, int texelIndex) {
    const uint8_t texel = source[texelIndex];
    if (!transparentZero || texel != 0) {
      pixel[static_cast<std::ptrdiff_t>(pixelIndex) * step] =
          static_cast<uint8_t>(texel + colourOffset);
    }
  });
}

// The first and last pixel index k whose coordinate start + k lies in 0..limit - 1.
struct PixelRange {
  int first;
  int last;
};
PixelRange insideRange(int start, int lastIndex, int limit) {
  return {std::max(0, -start), std::min(lastIndex, limit - 1 - start)};
}

template <int step, bool transparentZero>
void copySpan(int16_t srcLen, int16_t dstLen, uint8_t colourOffset) {
  const int x = spanDest.x;
  const int y = spanDest.y;
  const int lastIndex = lastPixelIndex(srcLen, dstLen);
  // Along the span one coordinate moves, the other stays fixed.
  const bool alongRow = step == rowStep;
  const int fixed = alongRow ? y : x;
  const int fixedLimit = alongRow ? frameHeight : frameWidth;
  if (fixed < 0 || fixed >= fixedLimit) return;
  const int start = alongRow ? x : y;
  const PixelRange inside = insideRange(start, lastIndex, alongRow ? frameWidth : frameHeight);
  if (inside.first > inside.last) return;

  const std::ptrdiff_t pixel0 = static_cast<std::ptrdiff_t>(y) * frameWidth + x;
  if (inside.first == 0 && inside.last == lastIndex) {
    copyInside<step, transparentZero>(spanSource, spanTarget + pixel0, srcLen, dstLen,
                                      colourOffset);
    return;
  }
  // A span that leaves the frame: the same stepping, writing only the in-frame pixels. Pixel 0
  // may lie outside the frame, so the base is the first in-frame pixel and no pointer outside
  // the frame is ever formed.
  const std::ptrdiff_t firstPixel = pixel0 + static_cast<std::ptrdiff_t>(inside.first) * step;
  uint8_t* base = spanTarget + firstPixel;
  stepSpan(srcLen, dstLen, [&](int pixel, int texel) {
    if (pixel < inside.first || pixel > inside.last) return;
    const uint8_t value = spanSource[texel];
    if (transparentZero && value == 0) return;
    base[static_cast<std::ptrdiff_t>(pixel - inside.first) * step] =
        static_cast<uint8_t>(value + colourOffset);
  });
}

}  // namespace

void planSpanRow(int16_t srcLen, int16_t dstLen, SpanRowPlan& plan) {
  const int x = spanDest.x;
  const PixelRange inside = insideRange(x, lastPixelIndex(srcLen, dstLen), frameWidth);
  plan.firstColumn = static_cast<int16_t>(x + inside.first);
  plan.count = 0;
  if (inside.first > inside.last) return;
  stepSpan(srcLen, dstLen, [&](int pixel, int texel) {
    if (pixel >= inside.first && pixel <= inside.last) {
      plan.texel[plan.count++] = static_cast<int16_t>(texel);
    }
  });
}

void copyPlannedSpanRow(const SpanRowPlan& plan, uint8_t colourOffset) {
  const int y = spanDest.y;
  if (y < 0 || y >= frameHeight) return;
  uint8_t* const row = spanTarget + static_cast<std::ptrdiff_t>(y) * frameWidth + plan.firstColumn;
  for (int i = 0; i < plan.count; ++i) {
    const uint8_t texel = spanSource[plan.texel[i]];
    if (texel != 0) row[i] = static_cast<uint8_t>(texel + colourOffset);
  }
}

void scaleSpanRow(int16_t srcLen, int16_t dstLen, uint8_t colourOffset) {
  copySpan<rowStep, true>(srcLen, dstLen, colourOffset);
}

void scaleSpanColumn(int16_t srcLen, int16_t dstLen, uint8_t colourOffset) {
  copySpan<columnStep, false>(srcLen, dstLen, colourOffset);
}

}  // namespace mode13
