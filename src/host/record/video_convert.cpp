// The VGA picture as a video encoder takes it: palette colours through BT.709 (swscale), then
// every pixel enlarged to a block of the output.
#include "host/record/video_convert.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

#include "host/record/frame_writer.h"

namespace mode13::host {
namespace {

constexpr int kColours = 256;

// `count` copies of a value, stored a word at a time: a call to memset per pixel would cost more
// than the copies.
template <typename T>
inline T* repeat(T* out, T value, int count) {
  for (int i = 0; i < count; ++i) out[i] = value;
  return out + count;
}

// Bytes are widened to one store of 2, 4 or 8 copies, the enlargements in common use.
inline uint8_t* repeat(uint8_t* out, uint8_t value, int count) {
  const uint64_t copies = value * 0x0101010101010101ull;
  switch (count) {
    case 2:
    case 4:
    case 8:
      std::memcpy(out, &copies, count);
      return out + count;
    default:
      for (int i = 0; i < count; ++i) out[i] = value;
      return out + count;
  }
}

// One output row of `scale` copies of each pixel's value, then that row copied below it.
template <typename T>
void enlargePlane(const uint8_t* pixels, const std::array<T, kColours>& values, int scale,
                  uint8_t* plane, int stride) {
  const size_t rowBytes = static_cast<size_t>(kPictureWidth) * scale * sizeof(T);
  for (int y = 0; y < kPictureHeight; ++y) {
    const uint8_t* source = pixels + y * kPictureWidth;
    uint8_t* first = plane + static_cast<ptrdiff_t>(y) * scale * stride;
    T* out = reinterpret_cast<T*>(first);
    for (int x = 0; x < kPictureWidth; ++x) out = repeat(out, values[source[x]], scale);
    for (int copy = 1; copy < scale; ++copy) {
      std::memcpy(first + static_cast<ptrdiff_t>(copy) * stride, first, rowBytes);
    }
  }
}

}  // namespace

PaletteConverter::PaletteConverter() {
  context_ = sws_getContext(kColours, 1, AV_PIX_FMT_RGB24, kColours, 1, AV_PIX_FMT_YUV444P,
                            SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  if (context_ == nullptr) return;
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  // Full-range RGB in, limited-range BT.709 out; brightness 0, contrast and saturation 1.0.
  if (sws_setColorspaceDetails(context_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0) {
    sws_freeContext(context_);
    context_ = nullptr;
  }
}

PaletteConverter::~PaletteConverter() {
  sws_freeContext(context_);
}

void PaletteConverter::toYuv(const uint8_t* dac, YuvPalette* palette) {
  uint8_t rgb[kDacBytes];
  for (size_t i = 0; i < kDacBytes; ++i) rgb[i] = dacComponentTo8Bit(dac[i]);
  const uint8_t* source[1] = {rgb};
  const int sourceStride[1] = {static_cast<int>(sizeof rgb)};
  uint8_t* planes[3] = {palette->y.data(), palette->cb.data(), palette->cr.data()};
  const int strides[3] = {kColours, kColours, kColours};
  sws_scale(context_, source, sourceStride, 0, 1, planes, strides);
}

void paletteToRgb(const uint8_t* dac, RgbPalette* palette) {
  for (int i = 0; i < kColours; ++i) {
    (*palette)[i] = (uint32_t{dacComponentTo8Bit(dac[3 * i])} << 16) |
                    (uint32_t{dacComponentTo8Bit(dac[3 * i + 1])} << 8) |
                    dacComponentTo8Bit(dac[3 * i + 2]);
  }
}

void enlargeToYuv420(const uint8_t* pixels, const YuvPalette& palette, int scale,
                     uint8_t* const planes[3], const int strides[3]) {
  enlargePlane(pixels, palette.y, scale, planes[0], strides[0]);
  enlargePlane(pixels, palette.cb, scale / 2, planes[1], strides[1]);
  enlargePlane(pixels, palette.cr, scale / 2, planes[2], strides[2]);
}

void enlargeToRgb(const uint8_t* pixels, const RgbPalette& palette, int scale, uint8_t* plane,
                  int stride) {
  enlargePlane(pixels, palette, scale, plane, stride);
}

}  // namespace mode13::host
