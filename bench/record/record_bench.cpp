// Recording benchmarks: one minute of machine time of the tunnel recorded headless (the machine
// clock, retrace-paced), as GIF, lossless WebP and APNG at 320 x 200 and as H.264 at 1280 x 800,
// plain and with the CRT look.
// "x_real_time" is machine seconds recorded per second of wall time; run under
// `taskset -c 0,1` for the two-core figure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/machine.h"
#include "host/record/recording.h"
#include "shell/shell.h"

namespace {

using namespace mode13::host;
namespace fs = std::filesystem;

// 60 s at the machine's 70.086 Hz.
constexpr uint64_t kFrames = 4206;

void recordTunnel(benchmark::State& state, RecordFormat format, const char* extension,
                  Look look = Look::sharp) {
  const fs::path path =
      fs::temp_directory_path() / ("mode13-record-bench-" + std::to_string(::getpid()) + extension);
  double machineSeconds = 0;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    MachineOptions options;  // machine clock, 70 frames a second
    Machine machine(options);
    RecordingSettings settings;
    settings.path = path.string();
    settings.format = format;
    settings.look = look;
    Recording recording(settings);
    std::string error;
    if (!recording.open(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    machine.onFramePresented([&](const PresentedFrame& frame) { recording.addFrame(frame); });
    machine.holdEscAfterFrame(kFrames);
    machine.run({mode13::resetProgramState, mode13::programMain}, {"mode13", "2"});
    machineSeconds = machine.clockSeconds();
    recording.end(static_cast<uint64_t>(std::llround(machineSeconds * 1e9)));
    if (!recording.finish(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    bytes = fs::file_size(path);
  }
  state.counters["x_real_time"] =
      benchmark::Counter(machineSeconds, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["machine_s"] = machineSeconds;
  fs::remove(path);
}

void BM_RecordTunnelGif(benchmark::State& state) {
  recordTunnel(state, RecordFormat::gif, ".gif");
}
void BM_RecordTunnelWebp(benchmark::State& state) {
  recordTunnel(state, RecordFormat::webp, ".webp");
}
void BM_RecordTunnelApng(benchmark::State& state) {
  recordTunnel(state, RecordFormat::apng, ".apng");
}
void BM_RecordTunnelMp4(benchmark::State& state) {
  recordTunnel(state, RecordFormat::mp4, ".mp4");
}
// With the CRT look (--record-look crt), drawn by the CPU reference at 1280 x 800.
void BM_RecordTunnelMp4Crt(benchmark::State& state) {
  recordTunnel(state, RecordFormat::mp4, ".mp4", Look::crt);
}

}  // namespace

BENCHMARK(BM_RecordTunnelGif)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RecordTunnelWebp)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelApng)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelMp4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_RecordTunnelMp4Crt)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
