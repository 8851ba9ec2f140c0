// Draws a screenshot (an indexed PNG from --screenshot or F12) with a look at a size, as the
// window would show it, into an RGB PNG, optionally cut to a part of it; the README's pictures of
// the looks are made with it:
//   draw_look SCREENSHOT.png sharp|crt WIDTHxHEIGHT OUT.png [X,Y,W,H]
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/files/png_image.h"
#include "host/look/crt.h"
#include "host/look/look.h"
#include "host/window/picture_convert.h"

namespace {

using namespace mode13::host;

// Packs each pixel's low 24 bits into three bytes, red first, and drops the top byte. pixels must
// hold width times height entries in rows without gaps, because the row stride of 0 passed to
// libpng means tightly packed rows. Returns false when libpng cannot write the file.
bool writeRgbPng(const char* path, const std::vector<uint32_t>& pixels, int width, int height) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // For example, 0x00FF8040 becomes the bytes 255, 128, 64.
    rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0;
  int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
  // argv[2] is read only once argc shows it is there; with too few arguments look stays empty and
  // the usage text follows.
  const auto look = argc >= 5 ? lookNamed(argv[2]) : std::nullopt;
  // The argument count is tested first, so argv[3] and argv[5] are parsed only when present. The
  // limit of 8192 a side keeps the picture to 67,108,864 pixels, 256 MiB at four bytes each.
  if ((argc != 5 && argc != 6) || !look || std::sscanf(argv[3], "%dx%d", &width, &height) != 2 ||
      width < 1 || height < 1 || width > 8192 || height > 8192 ||
      (argc == 6 && std::sscanf(argv[5], "%d,%d,%d,%d", &cropX, &cropY, &cropW, &cropH) != 4)) {
    std::fprintf(stderr,
                 "usage: draw_look SCREENSHOT.png sharp|crt WIDTHxHEIGHT OUT.png [X,Y,W,H]\n");
    return 2;
  }
  // Without a part the whole picture is taken. That always passes the check below, so its message
  // prints argv[5] only when it was given.
  if (argc == 5) cropW = width, cropH = height;
  if (cropX < 0 || cropY < 0 || cropW < 1 || cropH < 1 || cropX + cropW > width ||
      cropY + cropH > height) {
    std::fprintf(stderr, "draw_look: the part %s is not inside %dx%d\n", argv[5], width, height);
    return 2;
  }
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> dac;
  std::string error;
  if (!readScreenshotPng(argv[1], &pixels, &dac, &error)) {
    std::fprintf(stderr, "draw_look: %s\n", error.c_str());
    return 1;
  }
  std::vector<uint32_t> picture(static_cast<size_t>(width) * height);
  const PixelLayout layout;  // red in bits 16 to 23, as writeRgbPng reads them
  if (*look == Look::crt) {
    CrtRenderer renderer;
    prepareCrt(renderer, width, height);
    drawCrt(renderer, pixels.data(), dac.data(), layout, picture.data(),
            static_cast<size_t>(width));
  } else {
    // Unlike the CRT branch, which hands indices and palette to the renderer, this one turns the
    // 320 x 200 indices into 64000 colours first and scales those.
    ColourLookup lookup;
    buildColourLookup(dac.data(), layout, lookup);
    std::vector<uint32_t> colours(64000);
    convertPixels(pixels.data(), lookup, colours.data(), 320);
    SharpScaler scaler;
    prepareSharpScaler(scaler, width, height);
    scaleSharp(scaler, colours.data(), picture.data(), static_cast<size_t>(width));
  }
  std::vector<uint32_t> part(static_cast<size_t>(cropW) * cropH);
  for (int y = 0; y < cropH; ++y) {
    // Rows are copied one by one because the picture's rows are wider than the part's. With width
    // 640 and a part at 20,10, the first row starts at pixel 10 * 640 + 20 = 6420.
    std::memcpy(&part[static_cast<size_t>(y) * cropW],
                &picture[static_cast<size_t>(y + cropY) * width + cropX],
                static_cast<size_t>(cropW) * sizeof(uint32_t));
  }
  if (!writeRgbPng(argv[4], part, cropW, cropH)) {
    std::fprintf(stderr, "draw_look: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
