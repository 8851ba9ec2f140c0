// One ball frame without its presentation (star field, backdrop copy, 22 transforms and
// projections, the depth sort, 22 scaled sprites) with the cluster near, as it is largest.
#include <benchmark/benchmark.h>

#include "effects/balls/balls.h"
#include "gfx/starfield.h"
#include "host/machine.h"
#include "services/handlers.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

void BM_ComposeBallFrameNear(benchmark::State& state) {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  host::Machine machine(options);
  resetProgramState();
  FrameBuffer frame = allocateParagraphs(4095);
  FrameBuffer backdrop = allocateParagraphs(4095);
  if (frame == nullptr || backdrop == nullptr || initStarfield(backdrop) != 0) {
    state.SkipWithError("no memory for the frame buffers");
    return;
  }
  fillDwords(backdrop, frameDwords, 0);
  ballDrawContext = BallDrawContext{frame, ballSprite.data()};

  BallClusterState cluster;
  cluster.scale = ballNearScale;
  cluster.depth = ballNearDepth;
  for (int ball = 0; ball < ballCount; ++ball) {
    cluster.bandOffset[ball] = static_cast<uint8_t>((ball % 7) << 5);
  }
  morphBalls(ballVertices, 0, 1, 0);

  uint16_t angle = 0;
  for (auto _ : state) {
    // The spin counters stand still without the timer handler: turn the cluster by hand.
    for (uint16_t& counter : handlerState.spinTicks) counter = angle;
    ++angle;
    composeBallFrame(cluster);
    benchmark::DoNotOptimize(frame);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  resetProgramState();
}
BENCHMARK(BM_ComposeBallFrameNear)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mode13
