// Writes every built-in image of the program as an indexed PNG with the palette it is shown
// with, for looking at them after a change to the code that computes them:
//   write_images DIRECTORY
#include <cstdio>
#include <string>

#include "effects/balls/balls.h"
#include "effects/cube/cube.h"
#include "effects/cube/cube_textures.h"
#include "effects/tunnel/textures.h"
#include "effects/wave/wave_palette.h"
#include "gfx/frame.h"
#include "host/files/png_image.h"

namespace {

using namespace mode13;

bool write(const std::string& directory, const std::string& name, const uint8_t* pixels, int width,
           int height, const Palette& palette) {
  std::string error;
  const std::string path = directory + "/" + name + ".png";
  if (!host::writeIndexedPng(path, pixels, width, height, palette.data(), &error)) {
    std::fprintf(stderr, "write_images: %s\n", error.c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

// The 256 entries as a 16 x 16 grid of 8 x 8 swatches.
bool writeSwatches(const std::string& directory, const std::string& name, const Palette& palette) {
  uint8_t pixels[128 * 128];
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) pixels[128 * y + x] = static_cast<uint8_t>(16 * (y / 8) + x / 8);
  }
  return write(directory, name, pixels, 128, 128, palette);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_images DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  const char* cubeNames[] = {"cube-star", "cube-window", "cube-plain"};
  bool ok = true;
  for (size_t i = 0; i < cubeTextures.size(); ++i) {
    ok = write(directory, cubeNames[i], cubeTextures[i].data(), cubeTextureSize, cubeTextureSize,
               objectPalette) &&
         ok;
  }
  ok = write(directory, "tunnel-side-wall", sideWallTexture.data(), 120, wallTextureRows,
             tunnelPalette) &&
       ok;
  ok = write(directory, "tunnel-ceiling", ceilingTexture.data(), 120, wallTextureRows,
             tunnelPalette) &&
       ok;
  ok = write(directory, "tunnel-floor", floorTexture.data(), 120, wallTextureRows, tunnelPalette) &&
       ok;
  ok = write(directory, "ball-sprite", ballSprite.data(), ballSpriteSize, ballSpriteSize,
             objectPalette) &&
       ok;
  ok = writeSwatches(directory, "palette-object", objectPalette) && ok;
  ok = writeSwatches(directory, "palette-tunnel", tunnelPalette) && ok;
  ok = writeSwatches(directory, "palette-wave", wavePalette) && ok;
  return ok ? 0 : 1;
}
