// Pausing and stepping the machine: the order in which requests are taken, the clock and the
// program's timer standing still while paused under either clock, keys kept until the machine
// runs on, and a close or a signal ending a pause.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "host/machine.h"
#include "host/machine/run_control.h"
#include "services/handlers.h"
#include "services/platform.h"

namespace mode13::host {
namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::steady_clock;

constexpr MachineControl toggle = MachineControl::togglePause;
constexpr MachineControl step = MachineControl::step;

TEST(RunControl, PauseTogglesAndAStepStandsStillAfterOneMoreFrame) {
  RunControl control(false);
  EXPECT_FALSE(control.holding());
  control.request(toggle, 5);
  EXPECT_TRUE(control.paused());
  control.request(step, 5);  // runs until frame 6
  EXPECT_FALSE(control.paused());
  EXPECT_TRUE(control.holding());  // still shown as paused
  control.framePresented(6);
  EXPECT_TRUE(control.paused());
  control.request(toggle, 6);
  EXPECT_FALSE(control.holding());

  control.request(step, 6);  // from running: stands still after the next frame
  control.request(step, 6);  // asked again before it came: one frame more
  control.framePresented(7);
  EXPECT_FALSE(control.paused());
  control.framePresented(8);
  EXPECT_TRUE(control.paused());

  control.request(step, 8);
  control.request(toggle, 8);  // during a step: runs on
  control.framePresented(9);
  EXPECT_FALSE(control.holding());

  RunControl startsPaused(true);
  EXPECT_TRUE(startsPaused.holding());
  EXPECT_FALSE(startsPaused.paused());  // the first frame comes first
  startsPaused.framePresented(1);
  EXPECT_TRUE(startsPaused.paused());
  startsPaused.release();  // the run ends: it runs on, and takes nothing more
  EXPECT_FALSE(startsPaused.holding());
  startsPaused.request(toggle, 1);
  EXPECT_FALSE(startsPaused.holding());
}

TEST(RunControl, ScriptedRequestsWaitForTheirTimeOnlyWhileRunning) {
  RunControl control(false);
  control.schedule(KeyEventTime::atSeconds(2), toggle);
  control.schedule(KeyEventTime::afterFrame(50), step);  // taken at once: time stands still
  control.schedule(KeyEventTime::afterFrame(90), toggle);
  control.schedule(KeyEventTime::afterFrame(100), step);

  control.takeDue(1'999'999'999, 10);
  EXPECT_FALSE(control.holding());
  control.takeDue(2'000'000'000, 10);
  EXPECT_TRUE(control.paused());  // and the next one waits for the pause to be held
  control.takeNextWhilePaused(10);
  EXPECT_FALSE(control.paused());
  control.takeNextWhilePaused(10);  // nothing while the step is under way
  control.framePresented(11);
  EXPECT_TRUE(control.paused());
  control.takeNextWhilePaused(11);
  EXPECT_FALSE(control.holding());
  control.takeDue(2'500'000'000, 99);
  EXPECT_FALSE(control.holding());  // frame 100 has not come
  control.takeDue(2'500'000'000, 100);
  EXPECT_TRUE(control.holding());
}

// A front end that pauses the machine once armed, sends Space while it is paused, and resumes
// after a stretch of wall time, noting what the program's timer, the clock and the key table
// said at every wait meanwhile, and the pause marks of the pictures it was shown.
class PausingFrontEnd : public FrontEnd {
 public:
  static constexpr auto pauseLength = 300ms;

  void show(const VideoPicture& picture) override {
    if (shownPaused.empty() || shownPaused.back() != picture.paused) {
      shownPaused.push_back(picture.paused);
      // A front end may stop the process as soon as it sees the pause (a terminal's Ctrl+Z).
      if (picture.paused)
        pauseInTraceWhenShown = trace->str().find(" pause\n") != std::string::npos;
    }
  }
  void collectInput(FrontEndInput& input) override {
    if (!armed || resumed) return;
    if (!pauseRequested) {
      pauseRequested = true;
      pausedAt = WallClock::now();
      input.controls.push_back(toggle);
    } else if (WallClock::now() >= pausedAt + pauseLength) {
      resumed = true;
      input.controls.push_back(toggle);
    } else if (!spaceSent) {
      spaceSent = true;
      input.keyBytes.push_back(0x39);
    }
  }
  // Reads the handlers' state as it stands: a poll would be a point of contact of its own.
  void pace(WallClock::time_point until) override {
    if (pauseRequested && !resumed) {
      ticksWhilePaused.push_back(handlerState.tickCount);
      clockWhilePaused.push_back(machine->clockSeconds());
      spaceWhilePaused.push_back(handlerState.keyDown[scanSpace]);
    }
    std::this_thread::sleep_until(until);
  }

  const Machine* machine = nullptr;
  const std::ostringstream* trace = nullptr;
  bool pauseInTraceWhenShown = false;
  bool armed = false;
  bool pauseRequested = false;
  bool spaceSent = false;
  bool resumed = false;
  WallClock::time_point pausedAt;
  std::vector<bool> shownPaused;
  std::vector<uint16_t> ticksWhilePaused;
  std::vector<double> clockWhilePaused;
  std::vector<uint8_t> spaceWhilePaused;
};

TEST(Pause, ClockTimerAndKeysStandStillWhilePausedAndNothingJumpsOnResuming) {
  for (const ClockKind kind : {ClockKind::real, ClockKind::machine}) {
    SCOPED_TRACE(kind == ClockKind::real ? "real clock" : "machine clock");
    PausingFrontEnd frontEnd;
    std::ostringstream trace;
    MachineOptions options;
    options.clock = kind;
    options.frontEnd = &frontEnd;
    options.trace = &trace;
    Machine machine(options);
    frontEnd.machine = &machine;
    frontEnd.trace = &trace;
    resetHandlerState();
    installKeyboard();
    installTimer();  // 59.66 ticks a second: 17 or 18 in the pause's 300 ms

    const double clockBefore = machine.clockSeconds();
    const auto wallBefore = WallClock::now();
    frontEnd.armed = true;
    while (!frontEnd.resumed) letInterruptsIn();
    const uint16_t ticksAfter = tickCount();
    const double clockAfter = machine.clockSeconds();
    const auto wallTaken = WallClock::now() - wallBefore;

    EXPECT_GE(wallTaken, PausingFrontEnd::pauseLength);
    ASSERT_GE(frontEnd.ticksWhilePaused.size(), 10u);
    for (size_t i = 1; i < frontEnd.ticksWhilePaused.size(); ++i) {
      EXPECT_EQ(frontEnd.ticksWhilePaused[i], frontEnd.ticksWhilePaused[0]);
      EXPECT_EQ(frontEnd.clockWhilePaused[i], frontEnd.clockWhilePaused[0]);
      EXPECT_EQ(frontEnd.spaceWhilePaused[i], 0);  // it waits for the machine to run on
    }
    // The clock went on from where it stood: at most a tick or so for the polls around the pause.
    EXPECT_LE(static_cast<uint16_t>(ticksAfter - frontEnd.ticksWhilePaused[0]), 2);
    EXPECT_LT(clockAfter - clockBefore, 0.1);
    const double resumedAt = machine.clockSeconds();
    while (keyDown(0x39) == 0 && machine.clockSeconds() < resumedAt + 0.05) letInterruptsIn();
    EXPECT_EQ(keyDown(0x39), 1) << "the key given while paused never arrived";

    EXPECT_EQ(frontEnd.shownPaused, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(frontEnd.pauseInTraceWhenShown) << "the pause was shown before it was traced";
    const std::string events = trace.str();
    EXPECT_NE(events.find(" pause\n"), std::string::npos) << events;
    EXPECT_NE(events.find(" resume\n"), std::string::npos) << events;
    removeTimer();
    removeKeyboard();
  }
}

// A close request or a signal holds Esc; a paused machine must run on for the program to see it.
TEST(Pause, HoldingEscEndsAPause) {
  MachineOptions options;
  options.clock = ClockKind::machine;
  options.startPaused = true;
  std::ostringstream trace;
  options.trace = &trace;
  Machine machine(options);
  resetHandlerState();
  installKeyboard();
  std::thread signal([&] {
    std::this_thread::sleep_for(100ms);
    machine.holdEscNow();
  });
  vgaFrameWritten();  // the first frame: the machine stands still here until Esc is held
  signal.join();
  const double resumedAt = machine.clockSeconds();
  while (keyDown(0x01) == 0 && machine.clockSeconds() < resumedAt + 0.05) letInterruptsIn();
  EXPECT_EQ(keyDown(0x01), 1);
  const std::string events = trace.str();
  EXPECT_NE(events.find("frame 1 "), std::string::npos);
  EXPECT_LT(events.find("frame 1 "), events.find(" pause\n")) << events;
  EXPECT_LT(events.find(" pause\n"), events.find(" resume\n")) << events;
  removeKeyboard();
}

}  // namespace
}  // namespace mode13::host
