// Going back at once through the snapshots: a rewind plays the run backwards frame by frame, each
// the forward frame to its CRC, stands still where it is let go and steps on into the same frames;
// a timeline looks at earlier and later frames without losing the run, and forks it where it is
// let go.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/machine/acting_front_end.h"
#include "shell/shell.h"

namespace mode13::host {
namespace {

constexpr MachineControl toggle = MachineControl::togglePause;
constexpr MachineControl step = MachineControl::step;
const ProgramImage program{resetProgramState, programMain, visitProgramState};
const std::vector<std::string> tunnelArgs{"mode13", "2"};

MachineOptions options(FrontEnd* frontEnd, std::ostream* trace, InputLogSink* log) {
  MachineOptions o;
  o.clock = ClockKind::machine;
  o.biosTicksAtStart = 99;
  o.frontEnd = frontEnd;
  o.trace = trace;
  o.inputLog = log;
  return o;
}

// Frame n's CRC at index n, as a run with no input presents it.
std::vector<uint32_t> forwardCrcs(uint64_t frames) {
  std::ostringstream trace;
  Machine machine(options(nullptr, &trace, nullptr));
  machine.holdEscAfterFrame(frames);
  machine.run(program, tunnelArgs);
  std::vector<uint32_t> crcs{0};
  std::istringstream lines(trace.str());
  for (std::string line; std::getline(lines, line);) {
    unsigned long long number = 0;
    unsigned crc = 0;
    double seconds = 0;
    if (std::sscanf(line.c_str(), "%lf frame %llu %X", &seconds, &number, &crc) == 3) {
      crcs.push_back(crc);
    }
  }
  return crcs;
}

// The frames a front end was shown after it asked for something, in order, each once.
std::vector<std::pair<uint64_t, uint32_t>> shownSince(const ActingFrontEnd& frontEnd, size_t from) {
  std::vector<std::pair<uint64_t, uint32_t>> shown;
  for (size_t i = from; i < frontEnd.shownCrcs.size(); ++i) {
    if (shown.empty() || shown.back() != frontEnd.shownCrcs[i]) {
      shown.push_back(frontEnd.shownCrcs[i]);
    }
  }
  return shown;
}

TEST(Rewind, PlaysEveryFrameBackwardsStandsWhereLetGoAndStepsOnIntoTheSameFrames) {
  const std::vector<uint32_t> forward = forwardCrcs(120);
  constexpr uint64_t from = 100;
  constexpr uint64_t letGo = 80;
  ActingFrontEnd frontEnd({
      {from, {}, {toggle}},
      {from, {}, {MachineControl::rewind}, false, true},
      {letGo, {}, {MachineControl::stopRewind}, false, true},
      {letGo, {}, {step}, false, true},
      {letGo + 1, {}, {step}, false, true},
      {letGo + 2, {}, {}, true, true},
  });
  size_t rewindFrom = 0;
  frontEnd.after = [&](size_t done) {
    if (done == 2) rewindFrom = frontEnd.shownCrcs.size();
  };
  KeptLog log;
  std::ostringstream trace;
  Machine machine(options(&frontEnd, &trace, &log));
  machine.run(program, tunnelArgs);

  const auto shown = shownSince(frontEnd, rewindFrom);
  ASSERT_GE(shown.size(), from - letGo + 2);
  // From the frame paused at down to the one let go at, then on by the two steps.
  for (uint64_t i = 0; i <= from - letGo - 1; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].first, from - 1 - i);
    EXPECT_EQ(shown[i].second, forward[from - 1 - i]);
  }
  // The trace says where each step went back to, with the frame's CRC.
  const std::string text = trace.str();
  for (uint64_t f = letGo; f < from; ++f) {
    char line[32];
    std::snprintf(line, sizeof line, " back %llu %08X\n", static_cast<unsigned long long>(f),
                  forward[f]);
    EXPECT_NE(text.find(line), std::string::npos) << f;
  }
  EXPECT_EQ(text.find(" back " + std::to_string(letGo - 1) + " "), std::string::npos);
  EXPECT_EQ(frontEnd.shownFrame, letGo + 2);
  EXPECT_EQ(frontEnd.shownCrc, forward[letGo + 2]);
  // The log forked at the frame let go at.
  ASSERT_FALSE(log.inputs.empty());
  EXPECT_EQ(log.inputs.front().kind, DoorInput::Kind::holdAfterFrame);
  EXPECT_EQ(log.inputs.front().framesPresented, letGo);
}

TEST(Rewind, StopsAtTheFirstFrame) {
  ActingFrontEnd frontEnd({
      {12, {}, {toggle}},
      {12, {}, {MachineControl::rewind}, false, true},
      {1, {}, {}, true, true},
  });
  std::ostringstream trace;
  Machine machine(options(&frontEnd, &trace, nullptr));
  machine.run(program, tunnelArgs);
  EXPECT_NE(trace.str().find(" back 1 "), std::string::npos);
  EXPECT_EQ(frontEnd.shownFrame, 1u);
}

// Dragged back, then forward again within the run, the timeline shows the run's own frames; let
// go, the run forks there.
TEST(Timeline, LooksAtAnyFrameOfTheRunAndForksWhereLetGo) {
  const std::vector<uint32_t> forward = forwardCrcs(160);
  ActingFrontEnd frontEnd({
      {150, {}, {toggle}},
      {150, {}, {}, false, true, 0, 40, true},
      {40, {}, {}, false, true, 0, 130, true},
      {130, {}, {}, false, true, 0, 90, false},
      {90, {}, {}, true, true},
  });
  KeptLog log;
  std::ostringstream trace;
  Machine machine(options(&frontEnd, &trace, &log));
  std::vector<std::pair<uint64_t, uint32_t>> paused;  // the picture each act was handed on
  uint64_t furthestAtPreview = 0;
  frontEnd.after = [&](size_t done) {
    paused.emplace_back(frontEnd.shownFrame, frontEnd.shownCrc);
    if (done == 3) furthestAtPreview = machine.furthestFrame();
  };
  machine.run(program, tunnelArgs);

  ASSERT_EQ(paused.size(), 5u);
  for (const auto& [frame, crc] : paused) EXPECT_EQ(crc, forward[frame]) << frame;
  EXPECT_EQ(paused[2].first, 40u);
  EXPECT_EQ(paused[3].first, 130u);
  EXPECT_EQ(paused[4].first, 90u);
  EXPECT_EQ(furthestAtPreview, 150u);
  EXPECT_EQ(machine.furthestFrame(), 90u);
  ASSERT_FALSE(log.inputs.empty());
  EXPECT_EQ(log.inputs[log.inputs.size() - 2].kind, DoorInput::Kind::holdAfterFrame);
  EXPECT_EQ(log.inputs[log.inputs.size() - 2].framesPresented, 90u);
}

}  // namespace
}  // namespace mode13::host
