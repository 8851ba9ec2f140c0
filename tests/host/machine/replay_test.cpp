// The input log and replay: a run driven through a front end and logged at the door gives, run
// again from its log (through the key script's text), the same trace to the byte; a step back
// shows the frame before and steps on into the same frames; the log forks at a step back.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/machine/acting_front_end.h"
#include "host/machine/trace.h"
#include "host/text/key_script.h"
#include "shell/shell.h"

namespace mode13::host {
namespace {

constexpr MachineControl toggle = MachineControl::togglePause;
constexpr MachineControl step = MachineControl::step;
constexpr MachineControl back = MachineControl::stepBack;
const std::vector<std::string> tunnelArgs{"mode13", "2"};
constexpr uint32_t seed = 4321;

MachineOptions tunnelOptions(std::ostream* trace, FrontEnd* frontEnd, InputLogSink* log) {
  MachineOptions options;
  options.clock = ClockKind::machine;
  options.biosTicksAtStart = seed;
  options.trace = trace;
  options.frontEnd = frontEnd;
  options.inputLog = log;
  return options;
}

const ProgramImage program{resetProgramState, programMain, visitProgramState};

// The log as the file holds it, read back as --keys @FILE reads it.
std::vector<DoorInput> throughText(const std::vector<DoorInput>& inputs) {
  std::string text = "# an input log\n";
  for (const DoorInput& input : inputs) {
    for (const std::string& event : doorInputEvents(input)) text += event + "\n";
  }
  std::vector<ScriptedKeys> events;
  std::string error;
  EXPECT_TRUE(parseKeyScriptFile(text, &events, &error)) << error << "\n" << text;
  std::vector<DoorInput> read;
  for (const ScriptedKeys& event : events) {
    EXPECT_TRUE(event.door.has_value());
    if (event.door) read.push_back(*event.door);
  }
  return read;
}

std::string headlessReplay(const std::vector<DoorInput>& log, uint64_t escAfterFrame) {
  std::ostringstream trace;
  Machine machine(tunnelOptions(&trace, nullptr, nullptr));
  machine.replayAtDoor(throughText(log));
  if (escAfterFrame != 0) machine.holdEscAfterFrame(escAfterFrame);
  machine.run(program, tunnelArgs);
  return trace.str();
}

// A held arrow in the tunnel, pauses and steps with keys given while paused, Space on to the
// balls, and a close while paused to end it.
const std::vector<Act> livelyRun = {
    {20, {0xE0, 0x4D}, {}},              // right held: the near depth grows
    {60, {0xE0, 0xCD}, {}},              // and let go
    {70, {}, {toggle}},                  // pause
    {70, {0xE0, 0x48}, {}},              // up pressed while paused
    {70, {}, {step, step}},              // two steps asked for at once
    {72, {}, {step}},                    // and one more
    {73, {0xE0, 0xC8}, {toggle}},        // up let go, and run on
    {90, {0x39}, {}},                    // Space: on to the balls
    {90, {0xB9}, {}, false, false, 30},  // let go 30 ms later, while the shell waits for it
    {140, {}, {toggle}},
    {140, {}, {}, true},  // closed while paused
};

TEST(InputLog, ALiveRunRunsAgainFromItsLogToTheSameTrace) {
  std::ostringstream liveTrace;
  ActingFrontEnd frontEnd(livelyRun);
  KeptLog log;
  Machine machine(tunnelOptions(&liveTrace, &frontEnd, &log));
  const ProgramExit exit = machine.run(program, tunnelArgs);
  EXPECT_EQ(exit.returnCode, 0);
  ASSERT_GE(log.inputs.size(), 12u);
  EXPECT_EQ(log.inputs.back().kind, DoorInput::Kind::end);
  EXPECT_TRUE(log.inputs.back().whilePaused);

  const std::string live = liveTrace.str();
  EXPECT_NE(live.find(" key 4D\n"), std::string::npos);
  EXPECT_NE(live.find(" step\n"), std::string::npos);
  EXPECT_EQ(headlessReplay(log.inputs, 0), live);
}

// The frames' CRCs of a run with no input, as the trace gives them.
std::vector<uint32_t> frameCrcs(uint64_t frames) {
  std::ostringstream trace;
  Machine machine(tunnelOptions(&trace, nullptr, nullptr));
  machine.holdEscAfterFrame(frames);
  machine.run(program, tunnelArgs);
  std::vector<uint32_t> crcs{0};
  std::istringstream lines(trace.str());
  std::string seconds, event;
  while (lines >> seconds >> event) {
    std::string rest;
    std::getline(lines, rest);
    if (event != "frame") continue;
    unsigned long long number = 0;
    unsigned crc = 0;
    if (std::sscanf(rest.c_str(), "%llu %X", &number, &crc) == 2) crcs.push_back(crc);
  }
  return crcs;
}

TEST(StepBack, ShowsTheFramesBeforeAndStepsOnIntoTheSameFrames) {
  constexpr uint64_t k = 120;
  constexpr int m = 3;
  const std::vector<uint32_t> original = frameCrcs(k + 10);
  ASSERT_GT(original.size(), k);

  std::vector<Act> acts = {{k, {}, {toggle}}};
  for (int i = 0; i < m; ++i) acts.push_back({k - i, {}, {back}, false, true});
  for (int i = 0; i < m; ++i) acts.push_back({k - m + i, {}, {step}, false, true});
  acts.push_back({k, {}, {}, true, true});
  ActingFrontEnd frontEnd(acts);
  std::map<size_t, std::pair<uint64_t, uint32_t>> seen;  // after act n: the frame shown, its CRC
  frontEnd.after = [&](size_t done) { seen[done] = {frontEnd.shownFrame, frontEnd.shownCrc}; };
  KeptLog log;
  std::ostringstream trace;
  std::vector<uint64_t> observed;
  Machine machine(tunnelOptions(&trace, &frontEnd, &log));
  machine.onFramePresented([&](const PresentedFrame& frame) { observed.push_back(frame.number); });
  machine.run(program, tunnelArgs);

  // Each act is handed in on the picture the one before left: the steps back, then the steps.
  for (int i = 1; i <= m; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(seen.count(2 + i));
    EXPECT_EQ(seen[2 + i].first, k - i);  // shown when the next act was handed in
    EXPECT_EQ(seen[2 + i].second, original[k - i]);
  }
  for (int i = 1; i <= m; ++i) {
    SCOPED_TRACE(m + i);
    EXPECT_EQ(seen[2 + m + i].first, k - m + i);
    EXPECT_EQ(seen[2 + m + i].second, original[k - m + i]);
  }
  EXPECT_TRUE(frontEnd.notices.empty());
  // Observers saw every frame once, in order, however often the run was run again.
  for (size_t i = 0; i < observed.size(); ++i) EXPECT_EQ(observed[i], i + 1);
  EXPECT_EQ(log.forks, m);
  // The log forked at the last step back: the pause before it went with the run it left.
  ASSERT_FALSE(log.inputs.empty());
  EXPECT_EQ(log.inputs.front().kind, DoorInput::Kind::holdAfterFrame);
  EXPECT_EQ(log.inputs.front().framesPresented, k - m);
  char backLine[32];
  std::snprintf(backLine, sizeof backLine, " back %llu %08X\n",
                static_cast<unsigned long long>(k - m), original[k - m]);
  EXPECT_NE(trace.str().find(backLine), std::string::npos);

  // The forked log runs again, headless, to the same frames as the forked run showed.
  const std::string replayed = headlessReplay(log.inputs, 0);
  const std::string lastFrame = "frame " + std::to_string(k) + " ";
  ASSERT_NE(replayed.find(lastFrame), std::string::npos) << replayed;
  char crcText[16];
  std::snprintf(crcText, sizeof crcText, "%08X", original[k]);
  EXPECT_EQ(replayed.substr(replayed.find(lastFrame) + lastFrame.size(), 8), crcText);
}

// A step back forks the run and leaves the controls to the user: a scripted pause still to come
// must not be taken at once by the machine standing still there and run it on.
TEST(StepBack, StandsStillThoughTheScriptPausesLater) {
  constexpr uint64_t k = 60;
  ActingFrontEnd frontEnd({{k, {}, {back}, false, true}, {k - 1, {}, {}, true, true}});
  std::map<size_t, uint64_t> shownAfter;  // after act n: the frame shown
  frontEnd.after = [&](size_t done) { shownAfter[done] = frontEnd.shownFrame; };
  Machine machine(tunnelOptions(nullptr, &frontEnd, nullptr));
  machine.scheduleControl(KeyEventTime::afterFrame(k), toggle);
  machine.holdEscAfterFrame(k + 30);  // ends a run that went on instead
  machine.run(program, tunnelArgs);
  ASSERT_TRUE(shownAfter.count(2)) << "the machine did not stand still after frame " << k - 1;
  EXPECT_EQ(shownAfter[2], k - 1);
}

// A close that comes while the run goes back (here from power-on, and from a snapshot) ends it
// where the user stood: the trace goes on to the program's exit, and the log, which takes the end
// there, replays to the same trace.
TEST(StepBack, ACloseWhileGoingBackEndsTheRunWhereTheUserStood) {
  for (const std::optional<size_t> budget : {std::optional<size_t>(0), std::optional<size_t>()}) {
    SCOPED_TRACE(budget ? "from power-on" : "from a snapshot");
    ActingFrontEnd frontEnd({{100, {}, {back}}, {0, {}, {}, true, false, 3}});
    KeptLog log;
    std::ostringstream trace;
    MachineOptions options = tunnelOptions(&trace, &frontEnd, &log);
    options.snapshotBudget = budget;
    Machine machine(options);
    machine.run(program, tunnelArgs);
    const std::string live = trace.str();
    const size_t backAt = live.find(" back 99 ");
    ASSERT_NE(backAt, std::string::npos) << live;
    EXPECT_NE(live.find(" exit 0\n", backAt), std::string::npos);
    ASSERT_FALSE(log.inputs.empty());
    EXPECT_EQ(log.inputs.back().kind, DoorInput::Kind::end);
    EXPECT_TRUE(log.inputs.back().whilePaused);
    EXPECT_EQ(log.inputs.back().framesPresented, 99u);
    // The forked log makes the run as it went from frame 99 on: the live trace but for the frame
    // the user stepped back from and the step back itself.
    std::string asForked = live;
    for (const char* gone : {" frame 100 ", " back 99 "}) {
      const size_t at = asForked.rfind('\n', asForked.find(gone)) + 1;
      asForked.erase(at, asForked.find('\n', at) + 1 - at);
    }
    EXPECT_EQ(headlessReplay(log.inputs, 0), asForked);
  }
}

TEST(StepBack, UnderTheRealClockSaysOnceWhyItCannot) {
  ActingFrontEnd frontEnd({{3, {}, {back}}, {4, {}, {back}}, {6, {}, {}, true}});
  MachineOptions options = tunnelOptions(nullptr, &frontEnd, nullptr);
  options.clock = ClockKind::real;
  Machine machine(options);
  machine.run(program, tunnelArgs);
  ASSERT_EQ(frontEnd.notices.size(), 1u);
  EXPECT_NE(frontEnd.notices[0].find("--clock machine"), std::string::npos);
}

}  // namespace
}  // namespace mode13::host
