// The page backend without a browser: the query as launcher options, machine time paced against
// wall time, the machine paused while the page is hidden (and no catch-up after it), the
// picture as RGBA, key bytes handed over, and the text screen's glyphs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/machine.h"
#include "host/page/page_front_end.h"
#include "host/page/page_pacing.h"
#include "host/page/page_query.h"
#include "host/page/page_text.h"
#include "launcher/frame_timing.h"
#include "launcher/options.h"
#include "services/handlers.h"
#include "services/platform.h"
#include "shell/shell.h"

namespace mode13::host {
namespace {

struct QueryCase {
  const char* query;
  std::vector<std::string> arguments;
  bool trace;
};

TEST(PageQuery, BecomesTheLaunchersCommandLine) {
  const QueryCase cases[] = {
      {"", {}, false},
      {"?", {}, false},
      {"?arg=4", {"4"}, false},
      {"arg=1&seed=7&&clock=machine", {"1", "--seed=7", "--clock=machine"}, false},
      // "+" stays a plus: key scripts press with it.
      {"?keys=f30:+space,f31:-space&frames=90",
       {"--keys=f30:+space,f31:-space", "--frames=90"},
       false},
      {"?keys=f30%3A%2Bspace%2C2.5:esc", {"--keys=f30:+space,2.5:esc"}, false},
      {"?trace&fps=0&cpu=386&video=ega&memory=300&timeout=5",
       {"--fps=0", "--cpu=386", "--video=ega", "--memory=300", "--timeout=5"},
       true},
      {"?trace=1&arg=", {""}, true},
      {"?look=crt&motion=smooth", {"--look=crt", "--motion=smooth"}, false},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.query);
    PageQuery query;
    std::string error;
    ASSERT_TRUE(parsePageQuery(c.query, &query, &error)) << error;
    EXPECT_EQ(query.arguments, c.arguments);
    EXPECT_EQ(query.trace, c.trace);
  }
}

TEST(PageQuery, RefusesWhatALinkMustNotCarry) {
  const std::pair<const char*, const char*> cases[] = {
      {"?output=window",
       "unknown option 'output' (the page takes arg, seed, clock, keys, frames, fps, memory, cpu, "
       "video, timeout, motion, look, trace and trace-display)"},
      {"?screenshot=1:x.png", "unknown option 'screenshot' (the page takes arg"},
      {"?a%0Ab", "unknown option 'a\\nb' (the page takes arg"},
      {"?arg=--trace=x", "arg: '--trace=x' starts with --"},
      {"?seed", "seed needs a value"},
      {"?keys=%2", "'%2' has a % that is not followed by two hex digits"},
      {"?keys=%zz", "'%zz' has a %"},
      {"?arg=%00", "holds a NUL character"},
      {"?trace=yes", "trace: 'yes' is not 1"},
  };
  for (const auto& [query, message] : cases) {
    SCOPED_TRACE(query);
    PageQuery parsed;
    std::string error;
    EXPECT_FALSE(parsePageQuery(query, &parsed, &error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST(PageQuery, ValuesMeetTheLaunchersRules) {
  PageQuery query;
  std::string error;
  ASSERT_TRUE(parsePageQuery("?seed=x", &query, &error));
  std::vector<const char*> argv{"mode13"};
  for (const std::string& argument : query.arguments) argv.push_back(argument.c_str());
  launcher::LauncherOptions options;
  EXPECT_FALSE(
      launcher::parseArguments(static_cast<int>(argv.size()), argv.data(), &options, &error));
  EXPECT_EQ(error, "--seed: 'x' is not a whole number from 0 to 1573039");
}

constexpr uint64_t ms = 1'000'000;

TEST(PagePacing, MachineTimeRunsAtWallSpeedWithoutCatchingUp) {
  PagePacer pacer;
  // The first step anchors; machine time 5 ms ahead of wall time is waited out.
  EXPECT_FALSE(paceMachineTime(pacer, 0, 1000 * ms).yield);
  PaceStep step = paceMachineTime(pacer, 5 * ms, 1000 * ms);
  EXPECT_TRUE(step.yield);
  EXPECT_EQ(step.waitNs, 5 * ms);
  // Less than the shortest wait ahead: left to add up, and no turn owed yet.
  EXPECT_FALSE(paceMachineTime(pacer, 5 * ms + ms / 2, 1005 * ms).yield);
  // Busy for 8 ms without a turn: a turn, without waiting.
  step = paceMachineTime(pacer, 6 * ms, 1013 * ms);
  EXPECT_TRUE(step.yield);
  EXPECT_EQ(step.waitNs, 0u);
  noteTurn(pacer, 1013 * ms);
  // Behind by more than the largest lag: the anchor moves and nothing is caught up.
  EXPECT_EQ(paceMachineTime(pacer, 7 * ms, 1200 * ms).waitNs, 0u);
  noteTurn(pacer, 1200 * ms);
  step = paceMachineTime(pacer, 17 * ms, 1200 * ms);
  EXPECT_TRUE(step.yield);
  EXPECT_EQ(step.waitNs, 10 * ms);
  // After a pause machine time stood still while wall time went on: let go, not caught up.
  noteTurn(pacer, 9000 * ms);
  EXPECT_FALSE(paceMachineTime(pacer, 17 * ms, 9000 * ms).yield);
  EXPECT_EQ(paceMachineTime(pacer, 27 * ms, 9000 * ms).waitNs, 10 * ms);
}

TEST(PagePacing, TheRealClockOwesOnlyTheBusyTurn) {
  PagePacer pacer;
  EXPECT_FALSE(busyTurn(pacer, 100 * ms).yield);
  EXPECT_FALSE(busyTurn(pacer, 107 * ms).yield);
  EXPECT_TRUE(busyTurn(pacer, 108 * ms).yield);
  noteTurn(pacer, 108 * ms);
  EXPECT_FALSE(busyTurn(pacer, 110 * ms).yield);
}

// A browser for the front end: a wall clock that moves only when the program waits, and a
// page that is seen again after a while.
struct FakeBrowser {
  static inline uint64_t wall = 0;
  static inline uint64_t waited = 0;
  static inline int turns = 0;
  static inline int holds = 0;
  static inline uint64_t hiddenFor = 0;
  static inline PageFrontEnd* frontEnd = nullptr;
  static inline std::function<void()> duringWait;  // what the page does meanwhile

  static uint64_t wallNs() { return wall; }
  static void wait(uint64_t ns) {
    wall += ns;
    waited += ns;
    ++turns;
    if (duringWait) duringWait();
  }
  static void waitUntilSeen() {
    ++holds;
    wall += hiddenFor;
    frontEnd->setHidden(false);
  }
  static void reset() {
    wall = 1000 * ms;
    waited = 0;
    turns = 0;
    holds = 0;
    hiddenFor = 0;
    duringWait = nullptr;
  }
};
constexpr PageHost fakeHost{FakeBrowser::wallNs, FakeBrowser::wait, FakeBrowser::waitUntilSeen,
                            nullptr};

// A machine under that clock that shows its pictures to the page's front end.
MachineOptions pageOptions(FrontEnd* frontEnd, ClockKind clock, std::ostream* trace = nullptr) {
  MachineOptions options;
  options.clock = clock;
  options.frontEnd = frontEnd;
  options.trace = trace;
  return options;
}

void pollUntil(const Machine& machine, double seconds) {
  while (machine.clockSeconds() < seconds) letInterruptsIn();
}

TEST(PageFrontEnd, PacesTheMachineClockAgainstWallTimeAndPausesWhileHidden) {
  FakeBrowser::reset();
  PageFrontEnd frontEnd(fakeHost, ClockKind::machine);
  FakeBrowser::frontEnd = &frontEnd;
  std::ostringstream trace;
  MachineOptions options = pageOptions(&frontEnd, ClockKind::machine, &trace);
  Machine machine(options);
  frontEnd.watchMachine(&machine);
  resetHandlerState();

  pollUntil(machine, 2.0);
  // Two seconds of machine time took two seconds of waiting (to within the machine's last
  // jump to its next event), given in many small turns.
  EXPECT_NEAR(static_cast<double>(FakeBrowser::waited) / 1e9, 2.0, 0.03);
  EXPECT_GT(FakeBrowser::turns, 100);

  // Hidden for a minute: the machine pauses, waits once for the page to be seen, and then goes
  // on at wall speed from where it stood, with nothing caught up.
  FakeBrowser::hiddenFor = 60'000 * ms;
  frontEnd.setHidden(true);
  const uint64_t waitedBefore = FakeBrowser::waited;
  const double pausedAt = machine.clockSeconds();
  pollUntil(machine, 3.0);
  EXPECT_EQ(FakeBrowser::holds, 1);
  EXPECT_NE(trace.str().find(" pause\n"), std::string::npos);
  EXPECT_NE(trace.str().find(" resume\n"), std::string::npos);
  EXPECT_NEAR(static_cast<double>(FakeBrowser::waited - waitedBefore) / 1e9, 3.0 - pausedAt, 0.03);
  EXPECT_FALSE(frontEnd.paused());
}

// On the real clock the page's waits are real: the page is seen again after 300 ms.
struct RealBrowser {
  static inline PageFrontEnd* frontEnd = nullptr;
  static inline int holds = 0;
  static uint64_t wallNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  static void wait(uint64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }
  static void waitUntilSeen() {
    ++holds;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    frontEnd->setHidden(false);
  }
};
constexpr PageHost realHost{RealBrowser::wallNs, RealBrowser::wait, RealBrowser::waitUntilSeen,
                            nullptr};

TEST(PageFrontEnd, OnTheRealClockNothingFallsDueWhileHidden) {
  PageFrontEnd frontEnd(realHost, ClockKind::real);
  RealBrowser::frontEnd = &frontEnd;
  MachineOptions options = pageOptions(&frontEnd, ClockKind::real);
  Machine machine(options);
  resetHandlerState();
  installTimer();
  setTimerDivisor(1193);  // 1000 ticks per second

  frontEnd.setHidden(true);
  const auto start = std::chrono::steady_clock::now();
  const uint16_t ticksBefore = tickCount();
  pollUntil(machine, 0.05);
  EXPECT_EQ(RealBrowser::holds, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // About 50 ticks for the 50 ms that ran; the 300 hidden would have brought 300 more.
  EXPECT_LT(static_cast<uint16_t>(tickCount() - ticksBefore), 200);
  EXPECT_LT(machine.clockSeconds(), 0.25);
  removeTimer();
}

TEST(PageFrontEnd, APauseOfTheUsersOutlastsHiding) {
  FakeBrowser::reset();
  PageFrontEnd frontEnd(fakeHost, ClockKind::machine);
  FakeBrowser::frontEnd = &frontEnd;
  FakeBrowser::hiddenFor = 1000 * ms;
  MachineOptions options = pageOptions(&frontEnd, ClockKind::machine);
  Machine machine(options);
  frontEnd.watchMachine(&machine);
  resetHandlerState();
  // The user pauses; the page is hidden and seen again while paused (which asks nothing of the
  // machine); then the user runs on.
  frontEnd.pushControl(MachineControl::togglePause);
  int pausedWaits = 0;
  FakeBrowser::duringWait = [&] {
    if (!frontEnd.paused()) return;
    if (++pausedWaits == 2) frontEnd.setHidden(true);
    if (pausedWaits == 4) frontEnd.pushControl(MachineControl::togglePause);
  };
  pollUntil(machine, 0.05);
  EXPECT_EQ(FakeBrowser::holds, 1);
  EXPECT_FALSE(frontEnd.hidden());
  EXPECT_FALSE(frontEnd.paused());
  EXPECT_GE(pausedWaits, 4);
}

// A step back runs the program again to the frame before: the page lets it catch up at full
// speed (with the browser's turns), not at the speed it played, and paces it again from there.
TEST(PageFrontEnd, AStepBackCatchesUpWithoutWaitingForWallTime) {
  FakeBrowser::reset();
  PageFrontEnd frontEnd(fakeHost, ClockKind::machine);
  FakeBrowser::frontEnd = &frontEnd;
  MachineOptions options = pageOptions(&frontEnd, ClockKind::machine);
  options.biosTicksAtStart = 1;
  Machine machine(options);
  frontEnd.watchMachine(&machine);
  constexpr uint64_t steppedFrom = 100;
  uint64_t waitedToStepBack = 0;
  uint64_t waitedAgain = 0;
  machine.onFramePresented([&](const PresentedFrame& frame) {
    if (frame.number != steppedFrom) return;
    waitedToStepBack = FakeBrowser::waited;
    frontEnd.pushControl(MachineControl::stepBack);
  });
  FakeBrowser::duringWait = [&] {
    if (waitedToStepBack == 0 || waitedAgain != 0 || !frontEnd.paused()) return;
    if (frontEnd.picture().frameNumber != steppedFrom - 1) return;
    waitedAgain = FakeBrowser::waited - waitedToStepBack;
    frontEnd.pushControl(MachineControl::togglePause);
    const uint8_t esc = 0x01;
    frontEnd.pushKeyBytes(&esc, 1);
  };
  const ProgramExit exit = machine.run({resetProgramState, programMain}, {"mode13", "4"});
  EXPECT_EQ(exit.returnCode, 0);
  // The wave presents a frame every 51 ms: its 100 frames took five seconds to play.
  EXPECT_GT(static_cast<double>(waitedToStepBack) / 1e9, 4.5);
  ASSERT_NE(waitedAgain, 0u) << "the step back never stood still at the frame before";
  EXPECT_LT(static_cast<double>(waitedAgain) / 1e9, 0.1);
}

// A page whose user acts just before the machine asks for input, as the page's events come
// between the machine's polls.
class ActingPage : public PageFrontEnd {
 public:
  using PageFrontEnd::PageFrontEnd;
  void collectInput(FrontEndInput& input) override {
    if (act) act();
    PageFrontEnd::collectInput(input);
  }
  std::function<void()> act;
};

// The timeline dragged on while the machine runs on to the frame it was dragged to: the choices
// wait, and only the newest goes. Let go, the run forks there; a pause asked for meanwhile waits
// too, rather than being dropped. A , let go as soon as its repeat came (rewind and its end in one
// moment) stands still one frame back instead of rewinding on.
TEST(PageFrontEnd, RequestsWaitWhileTheMachineRunsOnAndTheNewestChoiceGoes) {
  FakeBrowser::reset();
  ActingPage frontEnd(fakeHost, ClockKind::machine);
  FakeBrowser::frontEnd = &frontEnd;
  std::ostringstream trace;
  MachineOptions options = pageOptions(&frontEnd, ClockKind::machine, &trace);
  options.biosTicksAtStart = 1;
  Machine machine(options);
  frontEnd.watchMachine(&machine);
  int stage = 0;
  uint64_t furthestWhileDragged = 0;
  uint64_t standing = 0;
  std::chrono::steady_clock::time_point stoodAt;
  const auto began = std::chrono::steady_clock::now();
  frontEnd.act = [&] {
    const VideoPicture& shown = frontEnd.picture();
    // A stage that never comes ends the run, and the test fails on its stage.
    if (std::chrono::steady_clock::now() > began + std::chrono::seconds(20)) machine.holdEscNow();
    switch (stage) {
      case 0:
        if (shown.frameNumber < 200) return;
        frontEnd.standAt(50, true);
        break;
      case 1:
        if (!machine.runningAgain()) return;
        frontEnd.standAt(30, true);
        frontEnd.standAt(120, true);
        break;
      case 2:
        if (!shown.paused || shown.frameNumber != 120) return;
        furthestWhileDragged = machine.furthestFrame();
        frontEnd.standAt(120, false);
        frontEnd.pushControl(MachineControl::togglePause);
        break;
      case 3:
        if (shown.paused || shown.frameNumber < 140) return;
        frontEnd.pushControl(MachineControl::rewind);
        frontEnd.pushControl(MachineControl::stopRewind);
        break;
      case 4:
        if (!shown.paused) return;
        standing = shown.frameNumber;
        stoodAt = std::chrono::steady_clock::now();
        break;
      case 5: {
        if (std::chrono::steady_clock::now() < stoodAt + std::chrono::milliseconds(300)) return;
        EXPECT_EQ(shown.frameNumber, standing) << "the rewind went on after it was let go";
        const uint8_t esc[] = {0x01};
        frontEnd.pushControl(MachineControl::togglePause);
        frontEnd.pushKeyBytes(esc, 1);
        break;
      }
      default:
        return;
    }
    ++stage;
  };
  const ProgramExit exit =
      machine.run({resetProgramState, programMain, visitProgramState}, {"mode13", "2"});
  EXPECT_EQ(exit.returnCode, 0);
  ASSERT_EQ(stage, 6);
  EXPECT_GE(furthestWhileDragged, 200u);
  const std::string text = trace.str();
  const size_t first = text.find(" back 50 ");
  ASSERT_NE(first, std::string::npos);
  const size_t preview = text.find(" back 120 ", first);
  ASSERT_NE(preview, std::string::npos);
  EXPECT_NE(text.find(" back 120 ", preview + 1), std::string::npos) << "the fork";
  EXPECT_EQ(text.find(" back 30 "), std::string::npos) << "a choice that was replaced went";
  EXPECT_NE(text.find(" back " + std::to_string(standing) + " "), std::string::npos);
  EXPECT_EQ(text.find(" back " + std::to_string(standing - 1) + " "), std::string::npos);
  EXPECT_GT(standing, 120u) << "the pause asked for while running on to frame 120 was lost";
}

TEST(PageFrontEnd, PictureAsRgbaAndKeysHandedOverWithTheirFrame) {
  FakeBrowser::reset();
  PageFrontEnd frontEnd(fakeHost, ClockKind::machine);
  FakeBrowser::frontEnd = &frontEnd;
  MachineOptions options = pageOptions(&frontEnd, ClockKind::machine);
  options.framesPerSecond = 0;
  Machine machine(options);
  frontEnd.watchMachine(&machine);
  resetHandlerState();
  installKeyboard();

  biosSetVideoMode(0x13);
  const uint8_t dac[3] = {63, 32, 1};
  biosSetDacBlock(7, 1, dac);
  machine.memory()[0xA0000 + 321] = 7;
  const uint64_t generation = frontEnd.generation();
  vgaFrameWritten();
  EXPECT_GT(frontEnd.generation(), generation);
  EXPECT_EQ(frontEnd.picture().frameNumber, 1u);
  const uint8_t* pixel = frontEnd.rgba() + 4 * 321;
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[1], (32 << 2) | (32 >> 4));
  EXPECT_EQ(pixel[2], 4);
  EXPECT_EQ(pixel[3], 255);

  const uint8_t arrow[] = {0xE0, 0x48};
  frontEnd.pushKeyBytes(arrow, sizeof arrow);
  const double pushedAt = machine.clockSeconds();
  while (machine.clockSeconds() < pushedAt + 0.01) letInterruptsIn();
  EXPECT_EQ(keyDown(0x48), 1);
  EXPECT_EQ(frontEnd.keyHandOvers(), 1u);
  EXPECT_EQ(frontEnd.keyFrame(), 1u);
}

// A key down and up in one moment stays down for two presented frames, and what came after its
// release waits behind it; a key held longer is let go at once.
TEST(PageFrontEnd, ATapIsHeldForTwoFrames) {
  FakeBrowser::reset();
  PageFrontEnd frontEnd(fakeHost, ClockKind::machine);
  FakeBrowser::frontEnd = &frontEnd;
  MachineOptions options = pageOptions(&frontEnd, ClockKind::machine);
  options.framesPerSecond = 0;
  Machine machine(options);
  frontEnd.watchMachine(&machine);
  resetHandlerState();
  installKeyboard();
  biosSetVideoMode(0x13);
  const auto settle = [&] {
    const double from = machine.clockSeconds();
    while (machine.clockSeconds() < from + 0.01) letInterruptsIn();
  };
  vgaFrameWritten();

  const uint8_t tap[] = {0x39, 0xB9, 0xE0, 0x48, 0xE0, 0xC8};  // Space, then Up, each tapped
  frontEnd.pushKeyBytes(tap, sizeof tap);
  settle();
  EXPECT_EQ(keyDown(0x39), 1);
  EXPECT_EQ(keyDown(0x48), 0) << "Up came after Space's release, so it waits behind it";
  vgaFrameWritten();
  settle();
  EXPECT_EQ(keyDown(0x39), 1) << "let go after one frame";
  vgaFrameWritten();
  settle();
  EXPECT_EQ(keyDown(0x39), 0);
  EXPECT_EQ(keyDown(0x48), 1);
  vgaFrameWritten();
  vgaFrameWritten();
  settle();
  EXPECT_EQ(keyDown(0x48), 0);

  // While the program presents nothing (it waits for the key to come up), 0.1 s of clock time.
  const uint8_t space[] = {0x39, 0xB9};
  frontEnd.pushKeyBytes(space, sizeof space);
  settle();
  EXPECT_EQ(keyDown(0x39), 1);
  const double pressed = machine.clockSeconds();
  while (keyDown(0x39) == 1 && machine.clockSeconds() < pressed + 1) letInterruptsIn();
  EXPECT_EQ(keyDown(0x39), 0);
  EXPECT_NEAR(machine.clockSeconds() - pressed, 0.1, 0.02);

  // Held past two frames, then let go: the release goes at once.
  const uint8_t press[] = {0x1C};
  const uint8_t release[] = {0x9C};
  frontEnd.pushKeyBytes(press, 1);
  settle();
  for (int frame = 0; frame < 3; ++frame) vgaFrameWritten();
  frontEnd.pushKeyBytes(release, 1);
  settle();
  EXPECT_EQ(keyDown(0x1C), 0);
}

TEST(PageText, EveryCellAsItsGlyph) {
  std::vector<uint8_t> cells(4000);
  for (size_t i = 0; i < 2000; ++i) {
    cells[2 * i] = ' ';
    cells[2 * i + 1] = 0x07;
  }
  const uint8_t top[] = {'h', 'i', 0xE4, 0x00, 0xDB};
  for (size_t i = 0; i < sizeof top; ++i) cells[2 * i] = top[i];
  cells[2 * (80 * 24 + 79)] = 0x01;
  const std::string glyphs = textScreenGlyphs(cells.data());
  const size_t firstBreak = glyphs.find('\n');
  EXPECT_EQ(glyphs.substr(0, firstBreak), "hi\u03a3 \u2588" + std::string(75, ' '));
  EXPECT_EQ(glyphs.substr(glyphs.rfind('\n') + 1), std::string(79, ' ') + "\u263a");
  size_t rows = 1;
  for (char c : glyphs) rows += c == '\n' ? 1 : 0;
  EXPECT_EQ(rows, 25u);
}

TEST(FrameTiming, TimesTheFramesItWasAskedFor) {
  const launcher::FrameTiming timing =
      launcher::timeProgramFrames({resetProgramState, programMain}, "2", 5, 20);
  EXPECT_EQ(timing.framesTimed, 20u);
  EXPECT_GT(timing.secondsPerFrame, 0.0);
}

}  // namespace
}  // namespace mode13::host
