// What the tests of the front ends judge the CRT look by: the CPU reference's picture of a
// screenshot at a size, as 8-bit RGB, row after row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/files/png_image.h"
#include "host/look/crt.h"

namespace mode13::host::testing {

// `halvedColour`: for 4:2:0 video (crt.h).
inline std::vector<uint8_t> crtReferenceRgb(const std::vector<uint8_t>& pixels,
                                            const std::vector<uint8_t>& dac, int width, int height,
                                            bool halvedColour = false) {
  CrtRenderer renderer;
  prepareCrt(renderer, width, height, halvedColour);
  std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
  drawCrt(renderer, pixels.data(), dac.data(), PixelLayout{}, picture.data(),
          static_cast<size_t>(width));
  std::vector<uint8_t> rgb;
  rgb.reserve(picture.size() * 3);
  for (const uint32_t pixel : picture) {
    rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    rgb.push_back(static_cast<uint8_t>(pixel));
  }
  return rgb;
}

// The reference of a screenshot file; nothing when it cannot be read.
inline std::optional<std::vector<uint8_t>> crtReferenceOfScreenshot(const std::string& path,
                                                                    int width, int height,
                                                                    bool halvedColour = false) {
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> dac;
  std::string error;
  if (!readScreenshotPng(path, &pixels, &dac, &error)) return std::nullopt;
  return crtReferenceRgb(pixels, dac, width, height, halvedColour);
}

}  // namespace mode13::host::testing
