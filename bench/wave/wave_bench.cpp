// One wave frame: the mirrored top-left quarter from the maps, written to all four quarters.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "effects/wave/wave.h"

namespace mode13 {
namespace {

void BM_RenderWave(benchmark::State& state) {
  std::vector<uint8_t> distance(waveMapBytes);
  std::vector<uint8_t> cosine(waveMapBytes);
  std::vector<uint8_t> frame(65520);
  buildWaveMaps(distance.data(), cosine.data());
  resetWaveState();
  waveState.distanceMap = distance.data();
  waveState.cosineMap = cosine.data();
  waveState.target = frame.data();

  // Positions along the sources' own paths, so the reads wander as they do on screen.
  std::vector<WaveSources> path;
  std::array<float, 6> phase = {};
  for (int i = 0; i < 1024; ++i) {
    advanceWavePhases(phase);
    path.push_back(waveSourcesAt(phase));
  }

  size_t frameIndex = 0;
  for (auto _ : state) {
    const WaveSources& s = path[frameIndex % path.size()];
    renderWave(s[0].x, s[0].y, s[1].x, s[1].y, s[2].x, s[2].y, static_cast<int16_t>(frameIndex));
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    ++frameIndex;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  resetWaveState();
}
BENCHMARK(BM_RenderWave)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mode13
