// Draws the program's icon from its own pictures: three balls of the ball cluster, drawn by the
// effect's own sprite code in the object palette, written as RGBA PNGs of the usual icon sizes:
//   draw_icons DIRECTORY SIZE...      writes DIRECTORY/SIZE.png for every SIZE (16 to 256)
#include <png.h>
#include <stb_image_resize.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "effects/balls/balls.h"
#include "effects/cube/cube.h"
#include "gfx/frame.h"

namespace {

using namespace mode13;

// The icon is drawn once at its largest size, one frame pixel to one icon pixel; the smaller
// sizes are filtered down from it.
constexpr int masterSize = 256;
constexpr int smallestSize = 16;

struct PlacedBall {
  int16_t centreX;
  int16_t centreY;
  int16_t size;        // at most the frame's height, so that the whole ball is drawn
  uint8_t bandOffset;  // the ball's colour band in the object palette
};

// Far to near, as the cluster draws them: red behind, yellow on the left, teal in front.
constexpr PlacedBall balls[] = {
    {150, 88, 150, 96},
    {78, 150, 124, 64},
    {166, 172, 152, 0},
};

using Rgba = std::vector<uint8_t>;

uint8_t expandSixBits(uint8_t v) {
  return static_cast<uint8_t>((v & 0x3F) << 2 | (v & 0x3F) >> 4);
}

// Each ball is drawn alone into a frame, centred, then laid over the icon; palette index 0 is
// the sprite's transparent texel, so it stays clear.
Rgba drawMaster() {
  Rgba icon(static_cast<size_t>(masterSize) * masterSize * 4, 0);
  std::vector<uint8_t> frame(frameBytes);
  ballDrawContext.target = frame.data();
  ballDrawContext.sprite = ballSprite.data();
  for (const PlacedBall& ball : balls) {
    std::fill(frame.begin(), frame.end(), uint8_t{0});
    constexpr int16_t frameCentreX = frameWidth / 2;
    constexpr int16_t frameCentreY = frameHeight / 2;
    drawBall(frameCentreX, frameCentreY, ball.size, ball.bandOffset);
    for (int y = 0; y < frameHeight; ++y) {
      for (int x = 0; x < frameWidth; ++x) {
        const uint8_t index = frame[static_cast<size_t>(y) * frameWidth + x];
        const int iconX = x - frameCentreX + ball.centreX;
        const int iconY = y - frameCentreY + ball.centreY;
        if (index == 0 || iconX < 0 || iconY < 0 || iconX >= masterSize || iconY >= masterSize) {
          continue;
        }
        uint8_t* pixel = &icon[(static_cast<size_t>(iconY) * masterSize + iconX) * 4];
        for (int c = 0; c < 3; ++c) pixel[c] = expandSixBits(objectPalette[3 * index + c]);
        pixel[3] = 255;
      }
    }
  }
  return icon;
}

bool writePng(const std::string& path, const Rgba& pixels, int size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "draw_icons: cannot write '%s': %s\n", path.c_str(), image.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: draw_icons DIRECTORY SIZE...\n");
    return 2;
  }
  const std::string directory = argv[1];
  const Rgba master = drawMaster();
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (*end != '\0' || size < smallestSize || size > masterSize) {
      std::fprintf(stderr, "draw_icons: size '%s' is not %d to %d\n", argv[i], smallestSize,
                   masterSize);
      return 2;
    }
    const int side = static_cast<int>(size);
    Rgba scaled(static_cast<size_t>(side) * side * 4);
    // Filtered in linear light with the colours weighted by their coverage, so that the
    // transparent surround darkens no edge.
    if (stbir_resize_uint8_srgb(master.data(), masterSize, masterSize, 0, scaled.data(), side, side,
                                0, 4, 3, 0) == 0) {
      std::fprintf(stderr, "draw_icons: cannot scale to %d\n", side);
      return 1;
    }
    if (!writePng(directory + "/" + std::to_string(side) + ".png", scaled, side)) return 1;
  }
  return 0;
}
