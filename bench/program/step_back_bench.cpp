// What going back costs after a run of F frames of an effect: the machine goes back to its newest
// snapshot before the frame and runs on from there with the picture held, or, without snapshots
// (the figures before them), runs the run again from power-on, about F x the headless frame time
// (program_bench). A front end steps back once frame F is shown (or asks for an older frame, as a
// timeline does); the time is from that request to the picture of the frame. The counters give
// what the snapshots held then.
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
  SteppingBack(uint64_t frames, uint64_t target) : frames_(frames), target_(target) {}
  void show(const host::VideoPicture& picture) override {
    if (asked_ && !done_ && picture.frameNumber == (target_ != 0 ? target_ : frames_ - 1)) {
      done_ = true;
      seconds = std::chrono::duration<double>(SteadyClock::now() - askedAt_).count();
    }
  }
  void collectInput(host::FrontEndInput& input) override {
    if (!asked_ && lastFrame() >= frames_) {
      asked_ = true;
      if (machine_ != nullptr) stats = machine_->snapshotStats();
      askedAt_ = SteadyClock::now();
      if (target_ != 0) {
        input.standAtFrame = target_;
      } else {
        input.controls.push_back(host::MachineControl::stepBack);
      }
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
  uint64_t target_;
  host::Machine* machine_ = nullptr;
  bool asked_ = false;
  bool done_ = false;
  SteadyClock::time_point askedAt_;
};

// A live run under the machine clock through this front end, with snapshots or none.
host::MachineOptions liveRun(host::FrontEnd* frontEnd, bool snapshots) {
  host::MachineOptions options;
  options.clock = host::ClockKind::machine;
  options.biosTicksAtStart = 1;
  options.frontEnd = frontEnd;
  if (!snapshots) options.snapshotBudget = 0;
  return options;
}

const host::ProgramImage program{resetProgramState, programMain, visitProgramState};

// Arguments: the effect, the frames run before going back, whether snapshots are kept, and the
// frame to go to (0: the one before, a step back).
void stepBackAfterFrames(benchmark::State& state) {
  const std::string effect(1, static_cast<char>('0' + state.range(0)));
  const auto frames = static_cast<uint64_t>(state.range(1));
  for (auto _ : state) {
    SteppingBack frontEnd(frames, static_cast<uint64_t>(state.range(3)));
    host::Machine machine(liveRun(&frontEnd, state.range(2) != 0));
    frontEnd.watch(&machine);
    machine.run(program, {"mode13", effect});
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
// which presents a frame every 51 ms and polls in between; after the hour, a frame of its first
// minutes, where the snapshots have thinned out most; one and ten minutes again without snapshots.
BENCHMARK(stepBackAfterFrames)
    ->ArgNames({"effect", "frames", "snapshots", "to"})
    ->Args({2, 4200, 1, 0})
    ->Args({2, 42000, 1, 0})
    ->Args({2, 252000, 1, 0})
    ->Args({4, 11760, 1, 0})
    ->Args({2, 252000, 1, 12345})
    ->Args({2, 4200, 0, 0})
    ->Args({2, 42000, 0, 0})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What keeping the snapshots costs a run going forwards: F frames of the tunnel with and without
// them, through a front end that only watches (the whole point of contact, as a window's).
class Watching : public host::FrontEnd {
 public:
  void show(const host::VideoPicture&) override {}
  void collectInput(host::FrontEndInput&) override {}
  void pace(SteadyClock::time_point) override {}
};

void forwardFrames(benchmark::State& state) {
  const auto frames = static_cast<uint64_t>(state.range(0));
  for (auto _ : state) {
    Watching frontEnd;
    host::Machine machine(liveRun(&frontEnd, state.range(1) != 0));
    machine.holdEscAfterFrame(frames);
    machine.run(program, {"mode13", "2"});
  }
  state.counters["us_per_frame"] = benchmark::Counter(
      static_cast<double>(frames) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(forwardFrames)
    ->ArgNames({"frames", "snapshots"})
    ->Args({42000, 1})
    ->Args({42000, 0})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
