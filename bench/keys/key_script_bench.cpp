// Loading a key script of N taps at one time, and of N presses after one frame: parsing, then
// scheduling every event on a machine. Both must grow as N log N, not N squared.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/machine.h"
#include "host/text/key_script.h"

namespace {

using namespace mode13::host;

std::string scriptOf(const std::string& event, int64_t count) {
  std::string script;
  script.reserve(static_cast<size_t>(count) * (event.size() + 1));
  for (int64_t i = 0; i < count; ++i) {
    if (i > 0) script += ',';
    script += event;
  }
  return script;
}

void loadScript(benchmark::State& state, const std::string& event) {
  const std::string script = scriptOf(event, state.range(0));
  for (auto _ : state) {
    std::vector<ScriptedKeys> events;
    std::string error;
    if (!parseKeyScript(script, &events, &error)) state.SkipWithError(error.c_str());
    Machine machine(MachineOptions{});
    for (const ScriptedKeys& keys : events) machine.scheduleKeyBytes(keys.at, keys.bytes);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetComplexityN(state.range(0));
}

// Each tap is a press now and a release 0.1 s later: every press lands before all releases.
void BM_LoadTapsAtOneTime(benchmark::State& state) {
  loadScript(state, "2:esc");
}
BENCHMARK(BM_LoadTapsAtOneTime)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_LoadPressesAfterOneFrame(benchmark::State& state) {
  loadScript(state, "f2:+space");
}
BENCHMARK(BM_LoadPressesAfterOneFrame)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
