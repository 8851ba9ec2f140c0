// The whole program's cost per frame for each effect, machine included: a headless run under the
// machine clock with no frame limit. The page's timing entry (bench.html) times the same runs in
// a browser, so the two builds compare like for like.
#include <benchmark/benchmark.h>

#include <string>

#include "launcher/frame_timing.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

void programFrames(benchmark::State& state) {
  const std::string argument(1, static_cast<char>('0' + state.range(0)));
  for (auto _ : state) {
    const launcher::FrameTiming timing =
        launcher::timeProgramFrames({resetProgramState, programMain}, argument, 50, 500);
    if (timing.framesTimed == 0) {
      state.SkipWithError("the run ended before its timed frames");
      return;
    }
    state.SetIterationTime(timing.secondsPerFrame);
  }
}
// 1 cube, 2 tunnel, 3 balls, 4 wave; each iteration is one frame's time.
BENCHMARK(programFrames)
    ->ArgName("effect")
    ->DenseRange(1, 4)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mode13
