// The tunnel's per-frame cost: all 147 ring gaps and a path step into memory, without
// presentation, and the span copiers' cost per pixel.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/tunnel/tunnel.h"
#include "gfx/span.h"
#include "host/machine.h"
#include "services/platform.h"

namespace mode13 {
namespace {

void tunnelFrames(benchmark::State& state) {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  host::Machine machine(options);
  std::vector<uint8_t> frame(65520);
  initTunnel(frame.data());
  setTunnelPerspective(static_cast<int16_t>(state.range(0)), static_cast<int16_t>(state.range(1)));
  for (auto _ : state) {
    drawTunnelRings();
    stepTunnelPath();
    if (--tunnelState.scrollRow < 0) tunnelState.scrollRow = 146;
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
  resetTunnelState();
}
BENCHMARK(tunnelFrames)->Args({8, 60})->Args({4, 200})->Unit(benchmark::kMicrosecond);

// One span per iteration; the items are pixels, so the rate reads as pixels per second.
void spanCopy(benchmark::State& state) {
  const bool column = state.range(0) != 0;
  const auto dstLen = static_cast<int16_t>(state.range(1));
  std::vector<uint8_t> frame(64000);
  std::vector<uint8_t> texels(121, 70);
  spanTarget = frame.data();
  spanSource = texels.data();
  spanDest = {0, 0};
  for (auto _ : state) {
    if (column) {
      scaleSpanColumn(120, dstLen, 3);
    } else {
      scaleSpanRow(120, dstLen, 3);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * dstLen);
}
BENCHMARK(spanCopy)
    ->ArgNames({"column", "pixels"})
    ->Args({0, 40})
    ->Args({0, 320})
    ->Args({1, 40})
    ->Args({1, 200});

}  // namespace
}  // namespace mode13
