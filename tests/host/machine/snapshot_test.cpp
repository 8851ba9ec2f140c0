// Snapshots of the whole machine: a run that steps back through them goes on to the same trace,
// byte for byte, as the same run stepping back by running the run again from power-on, in every
// effect, across pauses and steps, right after Space changes the effect, under a replayed log and
// with a small budget that thins them out; every frame still reaches the observers once. The store
// takes no snapshot in thinned-out older time that thinning would drop at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/machine/acting_front_end.h"
#include "host/machine/snapshot_store.h"
#include "shell/shell.h"

namespace mode13::host {
namespace {

constexpr MachineControl toggle = MachineControl::togglePause;
constexpr MachineControl step = MachineControl::step;
constexpr MachineControl back = MachineControl::stepBack;
const ProgramImage program{resetProgramState, programMain, visitProgramState};

// Paused at `from`, `count` steps back, one act each, then a close where they left it.
std::vector<Act> backFrom(uint64_t from, int count) {
  std::vector<Act> acts{{from, {}, {toggle}, false, false}};
  for (int i = 0; i < count; ++i) acts.push_back({from - i, {}, {back}, false, true});
  acts.push_back({from - count, {}, {}, true, true});
  return acts;
}

struct Case {
  const char* name;
  std::string effect;
  std::vector<Act> acts;
  std::vector<DoorInput> replay;  // a log handed in at the door
};

struct CaseRun {
  std::string trace;
  std::vector<uint64_t> observed;
  Machine::SnapshotStats snapshots;
};

CaseRun runCase(const Case& c, std::optional<size_t> budget) {
  ActingFrontEnd frontEnd(c.acts);
  std::ostringstream trace;
  MachineOptions options;
  options.clock = ClockKind::machine;
  options.biosTicksAtStart = 77;
  options.trace = &trace;
  options.frontEnd = &frontEnd;
  options.snapshotBudget = budget;
  Machine machine(options);
  CaseRun run;
  machine.onFramePresented([&](const PresentedFrame& frame) {
    run.observed.push_back(frame.number);
    if (frame.number % 20 == 0) run.snapshots = machine.snapshotStats();
  });
  if (!c.replay.empty()) machine.replayAtDoor(c.replay);
  machine.holdEscAfterFrame(2000);  // a run that went astray still ends
  machine.run(program, {"mode13", c.effect});
  run.trace = trace.str();
  return run;
}

// The log of a short live run in the tunnel: keys held and let go, a pause with a step.
std::vector<DoorInput> liveLog() {
  const std::vector<Act> acts = {
      {20, {0xE0, 0x4D}, {}}, {60, {0xE0, 0xCD}, {}},       {70, {}, {toggle}},
      {70, {}, {step}},       {71, {0xE0, 0x48}, {toggle}}, {150, {0xE0, 0xC8}, {}},
  };
  ActingFrontEnd frontEnd(acts);
  struct Log : InputLogSink {
    void taken(const DoorInput& input) override { inputs.push_back(input); }
    void forked(size_t kept) override { inputs.resize(kept); }
    std::vector<DoorInput> inputs;
  } log;
  MachineOptions options;
  options.clock = ClockKind::machine;
  options.biosTicksAtStart = 77;
  options.frontEnd = &frontEnd;
  options.inputLog = &log;
  Machine machine(options);
  machine.holdEscAfterFrame(200);
  machine.run(program, {"mode13", "2"});
  return log.inputs;
}

std::vector<Case> cases() {
  std::vector<Act> stepped{{60, {}, {toggle}}};
  for (uint64_t f = 60; f < 100; ++f) stepped.push_back({f, {}, {step}, false, true});
  stepped.push_back({100, {}, {toggle}, false, true});
  const std::vector<Act> tail = backFrom(150, 70);
  stepped.insert(stepped.end(), tail.begin(), tail.end());

  std::vector<Act> space{{50, {0x39}, {}}, {50, {0xB9}, {}, false, false, 30}};
  const std::vector<Act> afterSpace = backFrom(100, 40);
  space.insert(space.end(), afterSpace.begin(), afterSpace.end());

  return {
      {"the tunnel, back across snapshots", "2", backFrom(120, 50), {}},
      {"the cube", "1", backFrom(110, 40), {}},
      {"the balls", "3", backFrom(110, 40), {}},
      {"the wave", "4", backFrom(40, 20), {}},
      {"paused and stepped where snapshots were taken", "2", stepped, {}},
      {"right after Space changed the effect", "2", space, {}},
      {"under a replayed log",
       "2",
       {{120, {}, {back}}, {119, {}, {back}, false, true}, {118, {}, {}, true, true}},
       liveLog()},
  };
}

TEST(Snapshots, ARunGoingBackThroughThemIsTheRunRunAgainFromPowerOn) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const CaseRun fromPowerOn = runCase(c, 0);
    for (const std::optional<size_t> budget :
         {std::optional<size_t>(), std::optional<size_t>(1 << 20)}) {
      SCOPED_TRACE(budget ? "a budget of 1 MiB" : "the default budget");
      const CaseRun fromSnapshots = runCase(c, budget);
      EXPECT_GT(fromSnapshots.snapshots.snapshots, 1u);
      EXPECT_NE(fromSnapshots.trace.find(" back "), std::string::npos);
      EXPECT_TRUE(fromSnapshots.trace == fromPowerOn.trace);
      for (size_t i = 0; i < fromSnapshots.observed.size(); ++i) {
        ASSERT_EQ(fromSnapshots.observed[i], i + 1);
      }
    }
  }
}

// A run gone back into older time runs on through a gap that thinning left there: a snapshot
// taken in it would be dropped at once, and one would be taken at every frame past the first half
// second. Where the gap is young, or at the newest end, one is wanted.
TEST(SnapshotStore, WantsNoSnapshotThatThinningWouldDropAtOnce) {
  constexpr uint64_t second = 1'000'000'000;
  SnapshotStore store(defaultSnapshotBudgetBytes);
  // Ten seconds apart an hour ago; a gap of ten seconds made lately (by a fork, say); dense now.
  for (const uint64_t ds : {0, 100, 200, 35800, 35900, 35950, 35955}) {
    store.prepare(ds * 7, ds * second / 10);
  }
  struct Want {
    uint64_t frame;
    uint64_t deciseconds;
    bool wanted;
  };
  const Want cases[] = {
      {7 * 50, 50, false},        // in the hour-old gap
      {7 * 150, 150, false},      // and the next
      {7 * 35850, 35850, true},   // in the recent one: thinning would keep it
      {7 * 35952, 35952, false},  // within half a second of the next
      {7 * 35960, 35960, true},   // at the newest end
  };
  for (const Want& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(store.wants(c.frame, c.deciseconds * second / 10), c.wanted);
  }
}

}  // namespace
}  // namespace mode13::host
