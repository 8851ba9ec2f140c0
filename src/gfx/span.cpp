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

// The plain stepping of stepSpan with nothing but the load, the transparency test, the store
// and the error term in the loop: used when every pixel of the span lies inside the frame.
template <int step, bool transparentZero>
void copyInside(const uint8_t* source, uint8_t* pixel, int16_t srcLen, int16_t dstLen,
                uint8_t colourOffset) {
  auto emit = [&] {
    const uint8_t texel = *source;
    if (!transparentZero || texel != 0) *pixel = static_cast<uint8_t>(texel + colourOffset);
  };
  if (dstLen >= srcLen) {
    int err = -(dstLen >> 1);
    for (int n = dstLen;;) {
      emit();
      if (--n <= 0) return;
      pixel += step;
      err += srcLen;
      if (err > 0) {
        err -= dstLen;
        ++source;
      }
    }
  }
  int err = -(srcLen >> 1);
  for (int n = srcLen;;) {
    emit();
    for (;;) {
      if (--n <= 0) return;
      ++source;
      err += dstLen;
      if (err > 0) break;
    }
    err -= srcLen;
    pixel += step;
  }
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
