// Writes the cube's face images and a few cube frames as PNG files into the directory given on
// the command line, for looking at them: cube_pictures DIRECTORY
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "effects/cube/cube.h"
#include "effects/cube/cube_textures.h"
#include "effects/cube/edge_walker.h"
#include "gfx/starfield.h"
#include "host/machine.h"
#include "host/png_image.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace {

using namespace mode13;

// Enlarges by whole pixels: each source pixel becomes a zoom by zoom block, since integer division
// maps the output back to the source. At zoom 4, output columns 4 to 7 all read source column 1.
// Colours come from objectPalette, and a failed write is reported on stderr and returned as false.
bool writePicture(const std::string& path, const uint8_t* pixels, int width, int height, int zoom) {
  std::vector<uint8_t> scaled(static_cast<size_t>(width * zoom * height * zoom));
  for (int y = 0; y < height * zoom; ++y) {
    for (int x = 0; x < width * zoom; ++x) {
      scaled[static_cast<size_t>(y * width * zoom + x)] = pixels[(y / zoom) * width + x / zoom];
    }
  }
  std::string error;
  if (!host::writeIndexedPng(path, scaled.data(), width * zoom, height * zoom, objectPalette.data(),
                             &error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cube_pictures DIRECTORY\n");
    return 2;
  }
  const std::string directory = argv[1];
  bool ok = true;
  for (int t = 0; t < 3; ++t) {
    // The &= still makes the call when ok is already false, so one failed picture does not stop
    // the others from being written.
    ok &= writePicture(directory + "/cube_texture" + std::to_string(t) + ".png",
                       cubeTextures[t].data(), cubeTextureSize, cubeTextureSize, 4);
  }

  host::MachineOptions options;
  options.framesPerSecond = 0;
  host::Machine machine(options);
  // 4095 paragraphs are 65520 bytes, enough for a 64000-byte frame.
  FrameBuffer frame = realModePointer(dosAllocate(4095), 0);
  FrameBuffer backdrop = realModePointer(dosAllocate(4095), 0);
  if (initStarfield(backdrop) != 0) return 1;
  std::fill(backdrop, backdrop + frameBytes, 0);
  lineContext.target = frame;
  CubeState state = cubeStateInit;
  // Faces f and f + 3 share a texture, so each of the three images appears twice.
  const int textureOfFace[6] = {2, 1, 0, 2, 1, 0};
  for (int face = 0; face < 6; ++face) {
    state.faceTextures[face] = cubeTextures[textureOfFace[face]].data();
  }
  state.scale = 512;

  // Let the stars spread out first, then draw the box in a few orientations and shapes.
  buildCubeCorners(cubeCorners, 100, 100, 100);
  for (int i = 0; i < 120; ++i) drawCubeFrame(frame, state);
  // The angle also names the output file, so two shots with the same angle would overwrite each
  // other.
  const struct {
    uint16_t angle;
    int16_t sx, sy, sz;
  } shots[] = {{0, 100, 100, 100}, {20, 100, 100, 100}, {45, 100, 100, 100},
               {80, 99, 139, 60},  {150, 41, 139, 22},  {200, 99, 139, 41}};
  for (const auto& shot : shots) {
    // The angles are set by hand; the timer handler that would advance them is not installed here.
    for (uint16_t& ticks : handlerState.spinTicks) ticks = shot.angle;
    buildCubeCorners(cubeCorners, shot.sx, shot.sy, shot.sz);
    drawCubeFrame(frame, state);
    ok &= writePicture(directory + "/cube_frame" + std::to_string(shot.angle) + ".png", frame,
                       frameWidth, frameHeight, 2);
  }
  return ok ? 0 : 1;
}
