// One cube frame without its presentation: the star field update, the backdrop copy, the
// transform and the six faces, at full scale for the first shape and the largest of the cycle.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "effects/cube/cube.h"
#include "effects/cube/cube_textures.h"
#include "effects/cube/edge_walker.h"
#include "gfx/starfield.h"
#include "host/machine.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace mode13 {
namespace {

void cubeFrame(benchmark::State& benchState, int16_t sizeX, int16_t sizeY, int16_t sizeZ) {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  host::Machine machine(options);
  resetHandlerState();
  resetStarfieldState();
  resetCubeState();
  FrameBuffer frame = realModePointer(dosAllocate(4095), 0);
  FrameBuffer backdrop = realModePointer(dosAllocate(4095), 0);
  if (initStarfield(backdrop) != 0) {
    benchState.SkipWithError("no memory for the star field");
    return;
  }
  std::fill(backdrop, backdrop + frameBytes, 0);
  lineContext.target = frame;
  CubeState state = cubeStateInit;
  const int textureOfFace[6] = {2, 1, 0, 2, 1, 0};
  for (int face = 0; face < 6; ++face) {
    state.faceTextures[face] = cubeTextures[textureOfFace[face]].data();
  }
  state.scale = 512;
  buildCubeCorners(cubeCorners, sizeX, sizeY, sizeZ);

  // Every orientation in turn, as the spin counters would give them.
  uint16_t angle = 0;
  for (auto _ : benchState) {
    for (uint16_t& ticks : handlerState.spinTicks) ticks = angle;
    angle = static_cast<uint16_t>((angle + 1) & 0xFF);
    renderCubeFrame(frame, state);
    benchmark::DoNotOptimize(frame[frameWidth * 100 + 160]);
    benchmark::ClobberMemory();
  }
  resetStarfieldState();
  resetCubeState();
}

void BM_CubeFrameFirstShape(benchmark::State& state) {
  cubeFrame(state, 100, 100, 100);
}
void BM_CubeFrameLargestShape(benchmark::State& state) {
  cubeFrame(state, 99, 139, 60);
}

BENCHMARK(BM_CubeFrameFirstShape)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CubeFrameLargestShape)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mode13
