// Recording benchmarks: one minute of machine time of the tunnel recorded headless through the
// launcher (the machine clock, retrace-paced, so the program waits for an encoder that falls
// behind), as GIF, lossless WebP and APNG at 320 x 200, as H.264 and VP9 at 1280 x 800 and as
// lossless FFV1, and as H.264 with the CRT look. "x_real_time" is machine seconds recorded per
// second of wall time, "cpu_s" the run's CPU time on every thread, "peak_MiB" its largest resident
// set; run under `taskset -c 0,1` for the two-core figures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launched.h"

namespace {

namespace fs = std::filesystem;

// 60 s at the machine's 70.086 Hz: each frame is one VGA frame of 1796 / 125875 s.
constexpr int kFrames = 4206;
constexpr double kMachineSeconds = kFrames * 1796.0 / 125875.0;

void recordTunnel(benchmark::State& state, const char* extension,
                  const std::vector<std::string>& options = {}) {
  const fs::path path =
      fs::temp_directory_path() / ("mode13-record-bench-" + std::to_string(::getpid()) + extension);
  mode13::bench::LaunchedRun run;
  std::vector<std::string> args = {
      MODE13_LAUNCHER,         "2",        "--output",   "headless", "--seed", "1", "--frames",
      std::to_string(kFrames), "--record", path.string()};
  args.insert(args.end(), options.begin(), options.end());
  for (auto _ : state) {
    run = mode13::bench::runQuietly(args);
    if (!run.succeeded) {
      state.SkipWithError("the launcher did not record the run");
      fs::remove(path);
      return;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  state.counters["x_real_time"] = kMachineSeconds / run.wallSeconds;
  state.counters["cpu_s"] = run.cpuSeconds;
  state.counters["peak_MiB"] = run.peakMiB;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
  fs::remove(path);
}

void BM_RecordTunnelGif(benchmark::State& state) {
  recordTunnel(state, ".gif");
}
void BM_RecordTunnelWebp(benchmark::State& state) {
  recordTunnel(state, ".webp");
}
void BM_RecordTunnelApng(benchmark::State& state) {
  recordTunnel(state, ".apng");
}
void BM_RecordTunnelMp4(benchmark::State& state) {
  recordTunnel(state, ".mp4");
}
void BM_RecordTunnelWebm(benchmark::State& state) {
  recordTunnel(state, ".webm");
}
void BM_RecordTunnelMkv(benchmark::State& state) {
  recordTunnel(state, ".mkv");
}
// With the CRT look, drawn by the CPU reference at 1280 x 800.
void BM_RecordTunnelMp4Crt(benchmark::State& state) {
  recordTunnel(state, ".mp4", {"--record-look", "crt"});
}

}  // namespace

BENCHMARK(BM_RecordTunnelGif)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_RecordTunnelWebp)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelApng)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelMp4)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelWebm)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelMkv)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelMp4Crt)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
