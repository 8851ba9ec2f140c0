// A polling loop that lets the machine make its unchanged passes at once is, contact for contact,
// the same run as one that makes every pass itself: what it sees changes at the same machine
// times, through timer ticks, keys that come and go between two passes, interrupts held off, a
// timeout, a front end's input polls and pictures and a replayed input log, and the run ends at
// the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/machine.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace mode13::host {
namespace {

struct Seen {
  double at = -1;  // machine seconds
  uint16_t ticks = 0;
  uint8_t esc = 0;
  uint8_t space = 0;
  bool operator==(const Seen&) const = default;
};

struct PollingRun {
  std::vector<Seen> changes;
  uint64_t passesMade = 0;      // by the program itself
  uint64_t passesRepeated = 0;  // by the machine
  double endedAt = 0;
  bool timedOut = false;
  bool interruptsLetIn = false;
  std::vector<double> frontEndCalls;  // machine seconds of each input poll and picture
};

const Machine* runningMachine = nullptr;
PollingRun* currentRun = nullptr;
bool repeatPasses = false;
bool holdInterruptsAtFirst = false;

// The wave's loop: three polls a pass, the timer at a rate like the wave's, ended after enough
// ticks; what it saw is logged whenever it changes.
void pollingProgram(int, const char* const*) {
  installKeyboard();
  installTimer();
  setTimerDivisor(995);
  if (holdInterruptsAtFirst) disableInterrupts();
  Seen last;
  for (;;) {
    Seen now;
    now.ticks = tickCount();
    now.esc = keyDown(scanEsc);
    now.space = keyDown(scanSpace);
    ++currentRun->passesMade;
    // Counting passes is acting on them, so the count takes in the repeated ones.
    const uint64_t passes = currentRun->passesMade + currentRun->passesRepeated;
    if (holdInterruptsAtFirst && passes >= 5000 && !currentRun->interruptsLetIn) {
      enableInterrupts();
      currentRun->interruptsLetIn = true;
    }
    if (now.ticks >= 2400) {
      removeTimer();
      removeKeyboard();
      dosTerminate(0);
    }
    const bool unchanged =
        now.ticks == last.ticks && now.esc == last.esc && now.space == last.space;
    if (unchanged) {
      if (repeatPasses) currentRun->passesRepeated += repeatUnchangedPasses(3);
      continue;
    }
    now.at = runningMachine->clockSeconds();
    currentRun->changes.push_back(now);
    // Now and then a colour changes, which a front end is shown at the next retrace.
    if (now.ticks % 64 == 0) {
      const uint8_t colour[3] = {static_cast<uint8_t>((now.ticks >> 6) & 0x3F), 0, 0};
      biosSetDacBlock(1, 1, colour);
    }
    last = now;
  }
}

// Hands in a key byte at some of its input polls and notes when it is asked and shown.
class NotingFrontEnd : public FrontEnd {
 public:
  explicit NotingFrontEnd(std::vector<std::pair<int, uint8_t>> bytesAtPolls)
      : bytesAtPolls_(std::move(bytesAtPolls)) {}
  void show(const VideoPicture&) override { note(); }
  void collectInput(FrontEndInput& input) override {
    note();
    ++polls_;
    for (const auto& [poll, byte] : bytesAtPolls_) {
      if (poll == polls_) input.keyBytes.push_back(byte);
    }
  }
  void pace(std::chrono::steady_clock::time_point) override {}

 private:
  // Not while the machine is being made: it shows its first screen then.
  void note() {
    if (runningMachine != nullptr) {
      currentRun->frontEndCalls.push_back(runningMachine->clockSeconds());
    }
  }
  std::vector<std::pair<int, uint8_t>> bytesAtPolls_;
  int polls_ = 0;
};

// Space pressed and let go in turn, at times that fall anywhere between two timer ticks.
std::vector<DoorInput> replayedSpaceTaps() {
  std::vector<DoorInput> inputs;
  for (int i = 0; i < 60; ++i) {
    DoorInput input;
    input.clockNs = 100'000'000 + static_cast<uint64_t>(i) * 23'456'789;
    input.bytes = {static_cast<uint8_t>(i % 2 == 0 ? 0x39 : 0xB9)};
    inputs.push_back(input);
  }
  return inputs;
}

struct Scenario {
  const char* name = "";
  std::vector<std::pair<double, uint8_t>> keyBytes = {};  // at machine seconds
  bool holdInterrupts = false;
  double timeoutSeconds = 0;                               // 0: none
  std::vector<std::pair<int, uint8_t>> frontEndKeys = {};  // at its nth input poll
  bool withFrontEnd = false;
  std::vector<DoorInput> replayed = {};
};

PollingRun runPolling(const Scenario& scenario, bool repeat) {
  NotingFrontEnd frontEnd(scenario.frontEndKeys);
  MachineOptions options;
  options.clock = ClockKind::machine;
  if (scenario.timeoutSeconds > 0) options.timeoutSeconds = scenario.timeoutSeconds;
  if (scenario.withFrontEnd) options.frontEnd = &frontEnd;
  Machine machine(options);
  for (const auto& [at, byte] : scenario.keyBytes) {
    machine.scheduleKeyBytes(KeyEventTime::atSeconds(at), {byte});
  }
  if (!scenario.replayed.empty()) machine.replayAtDoor(scenario.replayed);
  PollingRun run;
  runningMachine = &machine;
  currentRun = &run;
  repeatPasses = repeat;
  holdInterruptsAtFirst = scenario.holdInterrupts;
  const ProgramExit exit = machine.run({resetHandlerState, pollingProgram}, {"mode13"});
  run.endedAt = machine.clockSeconds();
  run.timedOut = exit.timedOut;
  currentRun = nullptr;
  runningMachine = nullptr;
  return run;
}

TEST(RepeatedPasses, AreTheRunThatMakesEveryPass) {
  const Scenario scenarios[] = {
      {.name = "timer alone"},
      {.name = "keys held and a tap between two passes",
       .keyBytes = {{0.1234567, 0x39},
                    {0.3000011, 0xB9},
                    {0.5, 0x01},
                    {0.5000015, 0x81},
                    {1.2, 0x01},
                    {1.7654321, 0x81}}},
      {.name = "keys that come together", .keyBytes = {{0.7, 0x39}, {0.7, 0xB9}, {0.7, 0x01}}},
      {.name = "interrupts held off at first", .keyBytes = {{0.002, 0x39}}, .holdInterrupts = true},
      {.name = "a timeout", .keyBytes = {{0.25, 0x39}}, .timeoutSeconds = 1.2345678},
      {.name = "a front end",
       .frontEndKeys = {{100, 0x39}, {101, 0xB9}, {400, 0x01}, {900, 0x81}},
       .withFrontEnd = true},
      {.name = "a replayed log", .replayed = replayedSpaceTaps()},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const PollingRun everyPass = runPolling(scenario, false);
    const PollingRun repeated = runPolling(scenario, true);
    EXPECT_EQ(repeated.changes, everyPass.changes);
    EXPECT_EQ(repeated.endedAt, everyPass.endedAt);
    EXPECT_EQ(repeated.timedOut, everyPass.timedOut);
    EXPECT_EQ(repeated.frontEndCalls, everyPass.frontEndCalls);
    EXPECT_GT(everyPass.changes.size(), 1000u);
    // Nearly every pass between two ticks is made by the machine.
    EXPECT_EQ(repeated.passesMade + repeated.passesRepeated, everyPass.passesMade);
    EXPECT_LT(repeated.passesMade * 5, everyPass.passesMade);
  }
}

TEST(RepeatedPasses, AreLeftToTheProgramOnTheRealClock) {
  MachineOptions options;
  options.clock = ClockKind::real;
  Machine machine(options);
  resetHandlerState();
  installTimer();
  for (int pass = 0; pass < 200; ++pass) {
    tickCount();
    keyDown(scanEsc);
    keyDown(scanSpace);
    EXPECT_EQ(repeatUnchangedPasses(3), 0u);
  }
  removeTimer();
}

}  // namespace
}  // namespace mode13::host
