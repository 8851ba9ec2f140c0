// What a step back costs after a run of F frames of an effect: the machine goes back to its
// newest snapshot before frame F - 1 and runs on from there with the picture held, or, without
// snapshots (the figures before them), runs the run again from power-on, about F x the headless
// frame time (program_bench). A front end steps back once frame F is shown; the time is from that
// request to the picture of frame F - 1. The counters give what the snapshots held then.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "host/machine.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

using SteadyClock = std::chrono::steady_clock;

class SteppingBack : public host::FrontEnd {
 public:
  explicit SteppingBack(uint64_t frames) : frames_(frames) {}
  void show(const host::VideoPicture& picture) override {
    if (asked_ && !done_ && picture.frameNumber == frames_ - 1) {
      done_ = true;
      seconds = std::chrono::duration<double>(SteadyClock::now() - askedAt_).count();
    }
  }
  void collectInput(host::FrontEndInput& input) override {
    if (!asked_ && lastFrame() >= frames_) {
      asked_ = true;
      if (machine_ != nullptr) stats = machine_->snapshotStats();
      askedAt_ = SteadyClock::now();
      input.controls.push_back(host::MachineControl::stepBack);
    } else if (done_) {
      input.closeRequested = true;
    }
  }
  void pace(SteadyClock::time_point) override {}
  void watch(host::Machine* machine) { machine_ = machine; }
  double seconds = 0;
  host::Machine::SnapshotStats stats;

 private:
  uint64_t lastFrame() const { return machine_ ? machine_->framesPresented() : 0; }
  uint64_t frames_;
  host::Machine* machine_ = nullptr;
  bool asked_ = false;
  bool done_ = false;
  SteadyClock::time_point askedAt_;
};

// Arguments: the effect, the frames run before the step back, and whether snapshots are kept.
void stepBackAfterFrames(benchmark::State& state) {
  const std::string effect(1, static_cast<char>('0' + state.range(0)));
  const auto frames = static_cast<uint64_t>(state.range(1));
  for (auto _ : state) {
    SteppingBack frontEnd(frames);
    host::MachineOptions options;
    options.clock = host::ClockKind::machine;
    options.biosTicksAtStart = 1;
    options.frontEnd = &frontEnd;
    if (state.range(2) == 0) options.snapshotBudget = 0;
    host::Machine machine(options);
    frontEnd.watch(&machine);
    machine.run({resetProgramState, programMain, visitProgramState}, {"mode13", effect});
    if (frontEnd.seconds == 0) {
      state.SkipWithError("the step back never showed its frame");
      return;
    }
    state.SetIterationTime(frontEnd.seconds);
    state.counters["snapshots"] = static_cast<double>(frontEnd.stats.snapshots);
    state.counters["MiB"] = static_cast<double>(frontEnd.stats.bytes) / (1 << 20);
  }
}
// One, ten and sixty minutes of the tunnel at 70 frames a second, and ten minutes of the wave,
// which presents a frame every 51 ms and polls in between; one and ten minutes again without
// snapshots.
BENCHMARK(stepBackAfterFrames)
    ->ArgNames({"effect", "frames", "snapshots"})
    ->Args({2, 4200, 1})
    ->Args({2, 42000, 1})
    ->Args({2, 252000, 1})
    ->Args({4, 11760, 1})
    ->Args({2, 4200, 0})
    ->Args({2, 42000, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
