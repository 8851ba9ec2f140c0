// The whole program's cost per frame for each effect, machine included: a headless run under the
// machine clock with no frame limit, timed after start-up. The page's timing entry (bench.html)
// times the same runs in a browser, so the two builds compare like for like. The process start
// (loading the launcher and its libraries, the first frame) is timed apart, so that it is not
// spread over the frames; bench/machine_share.sh sets these beside the effects' drawing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "launched.h"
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

// The launcher as a user starts it, headless, to its first frame of the effect and out.
void processStart(benchmark::State& state) {
  const std::vector<std::string> args = {
      MODE13_LAUNCHER, std::string(1, static_cast<char>('0' + state.range(0))),
      "--output",      "headless",
      "--fps",         "0",
      "--frames",      "1"};
  bench::timeRuns(state, args);
}
BENCHMARK(processStart)
    ->ArgName("effect")
    ->DenseRange(1, 4)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
