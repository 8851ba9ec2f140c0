// The VGA picture as a video encoder takes it: the palette expanded to RGB, then through BT.709
// into limited-range Y'CbCr (or kept as RGB for lossless video), and every pixel enlarged to a
// block of the output. Doing the enlargement here rather than in swscale keeps each 4:2:0 chroma
// sample exactly inside one source pixel, and costs a table look-up per pixel.
#pragma once

#include <array>
#include <cstdint>

extern "C" struct SwsContext;

namespace mode13::host {

// Y', Cb and Cr of each palette entry.
struct YuvPalette {
  std::array<uint8_t, 256> y{};
  std::array<uint8_t, 256> cb{};
  std::array<uint8_t, 256> cr{};
};

// BGR0 pixels (blue in the lowest byte) of each palette entry.
using RgbPalette = std::array<uint32_t, 256>;

// The colour conversion, set up once: swscale with BT.709 coefficients and limited range, applied
// to the 256 palette colours.
class PaletteConverter {
 public:
  PaletteConverter();
  ~PaletteConverter();
  PaletteConverter(const PaletteConverter&) = delete;
  PaletteConverter& operator=(const PaletteConverter&) = delete;

  bool ready() const { return context_ != nullptr; }
  // dac: 768 six-bit values.
  void toYuv(const uint8_t* dac, YuvPalette* palette);

 private:
  SwsContext* context_ = nullptr;
};

void paletteToRgb(const uint8_t* dac, RgbPalette* palette);

// The 320 x 200 picture enlarged `scale` times (even) into 4:2:0 planes: a scale x scale block
// of luma and a (scale / 2) x (scale / 2) block of each chroma per pixel.
void enlargeToYuv420(const uint8_t* pixels, const YuvPalette& palette, int scale,
                     uint8_t* const planes[3], const int strides[3]);

// The picture enlarged `scale` times into one plane of BGR0 pixels.
void enlargeToRgb(const uint8_t* pixels, const RgbPalette& palette, int scale, uint8_t* plane,
                  int stride);

}  // namespace mode13::host
