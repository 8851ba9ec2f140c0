// Whole-program runs through the built launcher in headless mode: arguments, failure messages and
// exit statuses, usage errors, the trace's start-up and shutdown order, the printed exit text and
// reproducibility.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "effects/cube/cube.h"
#include "effects/tunnel/textures.h"
#include "effects/wave/wave_palette.h"
#include "launcher/launcher_harness.h"

namespace {

using namespace mode13::launcher_test;
namespace fs = std::filesystem;

const std::string menu =
    "\n1:Cub\u03A3   2:T\u00FCnn\u03A3l\n3:Sph\u03A3r\u03A3 4:W\u00E5v\u03A3\n";

TEST_F(Launcher, PrintsTheExitTextAsUtf8Lines) {
  const Outcome r = runHeadless({"2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const size_t firstBreak = r.out.find('\n');
  ASSERT_NE(firstBreak, std::string::npos);
  EXPECT_GT(firstBreak, 0u);  // the credit line
  EXPECT_EQ(r.out.substr(firstBreak + 1), menu);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);  // no colour when stdout is a file
}

struct FailureCase {
  std::vector<std::string> args;
  std::string message;
};

TEST_F(Launcher, FailureMessagesEndWithStatusOne) {
  const FailureCase cases[] = {
      {{"--cpu", "8086"}, "Requires VGA and 386+"},
      {{"--cpu", "286"}, "Requires VGA and 386+"},
      {{"--video", "ega"}, "Requires VGA and 386+"},
      {{"--memory", "64"}, "Need more memory"},  // room for one frame only
      {{"--memory", "0"}, "Need more memory"},
      {{"--memory", "128"}, "No MeM"},       // both frames, not the star arrays
      {{"4", "--memory", "200"}, "No MeM"},  // the star arrays, not the wave maps
      {{"4", "--memory", "258"}, "No MeM"},  // one paragraph short of the second map
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Outcome r = runHeadless(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Launcher, JustEnoughMemoryRuns) {
  for (const auto& args : {std::vector<std::string>{"2", "--memory", "131"},
                           std::vector<std::string>{"4", "--memory", "259"},
                           std::vector<std::string>{"--cpu", "386"}}) {
    const Outcome r = runHeadless(args, 1);
    EXPECT_EQ(r.status, 0) << args[1];
    EXPECT_NE(r.out.find(menu), std::string::npos);
  }
}

TEST_F(Launcher, UsageErrorsEndWithStatusTwoBeforeTheProgramStarts) {
  const std::string missingDir = file("missing").string() + "/x";
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--fps", "fast"},
      {"--fps"},
      {"--fps=-1"},
      {"--scale", "0"},
      {"--scaling", "smooth"},
      {"--cpu", "186"},
      {"--video", "cga"},
      {"--output", "tty"},
      {"--clock", "wall"},
      {"--memory", "700"},
      {"--seed", "x"},
      {"--timeout", "0"},
      {"--timeout", "0x10"},
      {"--timeout", " 5"},
      {"--frames", "0"},
      {"--keys", "2:jump"},
      {"--keys", "soon:esc"},
      {"--keys", "f0:esc"},
      {"--keys", "1.5x:esc"},
      {"--keys", "1:+space,"},
      {"--screenshot", "5"},
      {"--screenshot", "x:a.png"},
      {"--screenshot", "3:" + missingDir},
      {"--trace", missingDir},
      {"--help=yes"},
      {"--start-paused=yes"},
      {"--keys", "1:+pause"},
      // Without a window nothing could resume a machine left paused.
      {"--start-paused"},
      {"--keys", "f3:pause"},
      {"--keys", "f3:pause,f3:pause,f4:step"},
      // Input logs: exact door times take held keys and controls only, and a file must read.
      {"--keys", "m1.5:space"},
      {"--keys", "m1.0000000001:+space"},
      {"--keys", "p:step"},
      {"--keys", "2:hold"},
      {"--keys", "2:close"},
      {"--keys", "@"},
      {"--keys", "@" + file("no-such.keys").string()},
      {"--keys", "@" + file("bad.keys").string()},
      {"--keys", "@" + dir_.string()},
      {"--save-keys", missingDir},
      {"--save-keys="},
  };
  {
    std::ofstream bad(file("bad.keys"));
    bad << "# a log\nm0.001000000:+space\nm0.002000000:space\n";
  }
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    // The case comes last, so that its option is the one that counts.
    std::vector<std::string> withOutput = {"--output", "headless", "--trace",
                                           file("t.txt").string()};
    withOutput.insert(withOutput.end(), args.begin(), args.end());
    const Outcome r = run(withOutput);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    const std::string name = args[0].substr(0, args[0].find('='));
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(file("t.txt")));  // nothing ran
  }
}

// Headless, nothing can resume a machine that its script leaves paused: such a script is refused,
// with the event after which it would stand still, since whether the run gets there is not known
// before it runs. A log's inputs never leave it so (the machine runs on once they are used up),
// nor does a script that resumes after its last pause.
TEST_F(Launcher, AHeadlessScriptThatWouldLeaveTheRunPausedIsRefusedSayingWhere) {
  const std::string should = "--keys: should the run reach ";
  const std::string forEver =
      ", it would stand still for ever: headless, nothing after it resumes it (end the key script "
      "with a pause)";
  const struct {
    std::vector<std::string> args;
    std::string refusal;  // "" for a run that ends
    std::string warning = "";
  } cases[] = {
      {{"--keys", "50.5:pause"}, should + "'50.5:pause'" + forEver},
      {{"--keys", "f3:pause,f3:pause,f4:step"}, should + "'f4:step'" + forEver},
      {{"--start-paused", "--keys", "f2:step"}, should + "'f2:step'" + forEver},
      {{"--start-paused"},
       "--start-paused: the run would stand still after its first frame for ever: headless, "
       "nothing can resume it (add a pause to the key script, such as --keys f1:pause)"},
      {{"--keys", "m50.5:pause"},
       "",
       "mode13: warning: the log in --keys does not fit this run: it ended with 1 input of the "
       "log not taken\n"},
      {{"--keys", "0.02:pause", "--keys", "m0.01:+up,m0.015:-up"}, ""},
      {{"--keys", "f3:pause,f3:step,f3:pause"}, ""},
      {{"--start-paused", "--keys", "f1:pause"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = runHeadless(c.args, 100);
    EXPECT_EQ(r.status, c.refusal.empty() ? 0 : 2) << r.err;
    EXPECT_EQ(r.err, c.refusal.empty() ? c.warning : "mode13: " + c.refusal + "\n");
  }
}

TEST_F(Launcher, NoDisplayNeedsHeadlessOutput) {
  const Outcome r = run({"2"}, /*unsetDisplay=*/true);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--output headless"), std::string::npos) << r.err;
}

// Standard output is a file here: the terminal cannot be asked for, and is not chosen either.
TEST_F(Launcher, TerminalOutputNeedsATerminal) {
  const Outcome r = run({"2", "--output", "terminal", "--trace", file("t.txt").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find("--output terminal: standard input and output are not both a terminal"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(file("t.txt")));  // nothing ran
}

TEST_F(Launcher, HelpAndVersion) {
  for (const char* topic : {"", "all"}) {
    const Outcome help = run({std::string("--help=") + topic});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--screenshot N:FILE"), std::string::npos);
    EXPECT_EQ(help.out.find("This build"), std::string::npos) << "this build lacks nothing";
  }
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("mode13 ", 0), 0u);
}

TEST_F(Launcher, TraceOrderOfStartUpAndShutdown) {
  const std::vector<std::string> events = traceEvents({"2"}, 5);
  std::vector<std::string> machineEvents;
  std::vector<std::string> frames;
  for (const std::string& e : events) {
    if (e.rfind("frame ", 0) == 0) {
      frames.push_back(e);
    } else if (e.rfind("palette ", 0) != 0) {
      machineEvents.push_back(e);
    }
  }
  const std::vector<std::string> expected = {"alloc 4095 ok 0A01",
                                             "alloc 4095 ok 1A01",
                                             "alloc 101 ok 2A01",
                                             "alloc 26 ok 2A67",
                                             "vector 09 program",
                                             "vector 08 program",
                                             "divisor 20000",
                                             "mode 13",
                                             "divisor 30000",
                                             "key 01",
                                             "mode 03",
                                             "vector 08 restored",
                                             "divisor 0",
                                             "vector 09 restored",
                                             "exit 0"};
  EXPECT_EQ(machineEvents, expected);
  ASSERT_EQ(frames.size(), 5u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    EXPECT_EQ(frames[i].rfind("frame " + number + " ", 0), 0u) << frames[i];
    EXPECT_TRUE(isHex8(frames[i].substr(frames[i].rfind(' ') + 1))) << frames[i];
  }
  EXPECT_TRUE(isHex8(eventValue(events, "palette")));
}

TEST_F(Launcher, TraceOfAFailedStartShowsTheRefusal) {
  const std::string trace = file("trace.txt").string();
  const Outcome r = runHeadless({"4", "--memory", "200", "--trace", trace});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> events;
  std::istringstream lines(readFile(trace));
  for (std::string text; std::getline(lines, text);)
    events.push_back(text.substr(text.find(' ') + 1));
  // 200 KB end at the top of conventional memory: the arena starts at 6E00h.
  const std::vector<std::string> expected = {"alloc 4095 ok 6E01",
                                             "alloc 4095 ok 7E01",
                                             "alloc 101 ok 8E01",
                                             "alloc 26 ok 8E67",
                                             "alloc 4095 ok 8E82",
                                             "alloc 4095 refused",
                                             "exit 1"};
  EXPECT_EQ(events, expected);
}

// The first character of the first argument picks the effect; each effect sets its own timer rate
// and palette at its start.
TEST_F(Launcher, FirstArgumentPicksTheFirstEffect) {
  const auto firstEffect = [&](std::vector<std::string> args) {
    const std::vector<std::string> events = traceEvents(std::move(args), 1);
    return eventValue(events, "divisor", 1) + " " + eventValue(events, "palette");
  };
  const std::string tunnel = firstEffect({"2"});
  EXPECT_EQ(tunnel.substr(0, 6), "30000 ");
  const std::vector<std::vector<std::string>> others = {{}, {"0"}, {"5"}, {"a"}, {"2x", "1"}};
  for (const auto& args : others) {
    EXPECT_EQ(firstEffect(args), tunnel) << (args.empty() ? "no argument" : args[0]);
  }
  EXPECT_EQ(firstEffect({"1"}).substr(0, 6), "50000 ");
  const std::string balls = firstEffect({"3"});
  EXPECT_EQ(balls.substr(0, 6), "30000 ");
  EXPECT_NE(balls, tunnel);
  // Options may stand anywhere among the program's arguments.
  const std::vector<std::string> wave = traceEvents({"--memory", "600", "4x"}, 1);
  EXPECT_EQ(eventValue(wave, "divisor", 1), "1000");
  EXPECT_EQ(eventValue(wave, "alloc", 5), "4095 ok 3A82");
}

// Which effect set this timer rate and palette at its start.
std::string effectOf(const std::string& divisor, const std::string& paletteCrc) {
  const auto crcOf = [](const mode13::Palette& palette) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lX", crc32(0, palette.data(), 768));
    return std::string(hex);
  };
  if (divisor == "50000" && paletteCrc == crcOf(mode13::objectPalette)) return "cube";
  if (divisor == "30000" && paletteCrc == crcOf(mode13::tunnelPalette)) return "tunnel";
  if (divisor == "30000" && paletteCrc == crcOf(mode13::objectPalette)) return "balls";
  if (divisor == "1000" && paletteCrc == crcOf(mode13::wavePalette)) return "wave";
  return "divisor " + divisor + " palette " + paletteCrc;
}

// The effects that ran, from the rates and palettes that each set at its start in mode 13h.
std::vector<std::string> effectsInTrace(const std::vector<std::string>& events) {
  std::vector<std::string> effects;
  bool graphics = false;
  std::string divisor;
  std::string palette;
  for (const std::string& e : events) {
    if (e.rfind("mode ", 0) == 0) graphics = e == "mode 13";
    if (!graphics) continue;
    if (e.rfind("divisor ", 0) == 0) divisor = e.substr(8);
    if (e.rfind("palette ", 0) == 0) palette = e.substr(8);
    if (!divisor.empty() && !palette.empty()) {
      effects.push_back(effectOf(divisor, palette));
      divisor.clear();
      palette.clear();
    }
  }
  return effects;
}

// The start argument decides the first effect and whether the wave is in the sequence; each
// tapped Space moves on by one effect and Esc ends the run, all through the launcher's key script.
TEST_F(Launcher, ScriptedSpaceTapsWalkTheEffectSequence) {
  const std::string keys = "f10:space,f90:space,f170:space,f250:space,f330:esc";
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> effects;
  } cases[] = {
      {{}, {"tunnel", "balls", "cube", "tunnel", "balls"}},
      {{"0"}, {"tunnel", "balls", "cube", "tunnel", "balls"}},
      {{"5"}, {"tunnel", "balls", "cube", "tunnel", "balls"}},
      {{"a"}, {"tunnel", "balls", "cube", "tunnel", "balls"}},
      {{"3"}, {"balls", "cube", "tunnel", "balls", "cube"}},
      {{"4x"}, {"wave", "cube", "tunnel", "balls", "wave"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--keys", keys});
    const std::vector<std::string> events = traceEvents(args, 2000);
    EXPECT_EQ(effectsInTrace(events), c.effects) << (c.args.empty() ? "no argument" : c.args[0]);
    EXPECT_EQ(events.back(), "exit 0");
  }
}

// Space held across the end of an effect advances exactly one effect: the next one starts only
// once it is up again.
TEST_F(Launcher, SpaceHeldDownAdvancesExactlyOneEffect) {
  const std::vector<std::string> events =
      traceEvents({"2", "--keys", "f10:+space,3:-space,5:esc"}, 5000);
  EXPECT_EQ(effectsInTrace(events), (std::vector<std::string>{"tunnel", "balls"}));
}

// A screenshot whose frame never comes is reported, and the run does not end in success.
TEST_F(Launcher, AScreenshotThatWasNeverTakenEndsWithStatusFour) {
  const std::string shot = file("late.png").string();
  const Outcome r = runHeadless({"--screenshot", "50:" + shot}, 10);
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("--screenshot '50:" + shot + "' was not written"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("1:Cub"), std::string::npos) << "the program itself ended normally";
  EXPECT_EQ(runHeadless({"--screenshot", "5:" + shot}, 10).status, 0);
  EXPECT_TRUE(fs::exists(shot));
}

TEST_F(Launcher, HeadlessRunIsReproducible) {
  const auto runOnce = [&](const std::string& tag) {
    const Outcome r =
        runHeadless({"1", "--keys", "f40:space,1.5:+up", "--trace", file(tag + ".trace").string(),
                     "--screenshot", "20:" + file(tag + "-20.png").string(), "--screenshot",
                     "90:" + file(tag + "-90.png").string()},
                    120);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  runOnce("a");
  runOnce("b");
  const std::string trace = readFile(file("a.trace"));
  EXPECT_NE(trace.find("frame 120 "), std::string::npos);
  EXPECT_EQ(trace, readFile(file("b.trace")));
  for (const char* shot : {"-20.png", "-90.png"}) {
    const std::string a = readFile(file(std::string("a") + shot));
    ASSERT_GT(a.size(), 8u);
    EXPECT_EQ(a.substr(1, 3), "PNG");
    EXPECT_EQ(a, readFile(file(std::string("b") + shot)));
  }
}

// Under the machine clock a pause changes nothing that the program sees: a run paused after
// frame N and stepped k times shows the frames of an unpaused run, key for key and CRC for CRC,
// and its trace shows the machine standing still after frame N and after each step's one frame.
TEST_F(Launcher, APausedAndSteppedRunShowsTheFramesOfAnUnpausedRun) {
  const struct {
    const char* effect;
    int pausedAt;
    int steps;
    bool startPaused;
  } cases[] = {{"2", 10, 3, false}, {"1", 1, 2, true}, {"3", 40, 1, false}, {"4", 7, 5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("effect ") + c.effect + " paused at " + std::to_string(c.pausedAt));
    const int frames = c.pausedAt + c.steps + 5;
    const std::string at = "f" + std::to_string(c.pausedAt) + ":";
    std::string script = c.startPaused ? "" : at + "pause,";
    for (int i = 0; i < c.steps; ++i) script += at + "step,";
    script += at + "pause,f" + std::to_string(c.pausedAt + 2) + ":up";
    std::vector<std::string> pausedArgs = {c.effect, "--keys", script};
    if (c.startPaused) pausedArgs.push_back("--start-paused");

    const std::vector<std::string> unpaused =
        traceEvents({c.effect, "--keys", "f" + std::to_string(c.pausedAt + 2) + ":up"}, frames);
    const std::vector<std::string> paused = traceEvents(pausedArgs, frames);
    std::vector<std::string> withoutControls;
    std::vector<std::string> framesAndControls;  // "frame N" and the control events
    for (const std::string& e : paused) {
      const bool control = e == "pause" || e == "step" || e == "resume";
      if (!control) withoutControls.push_back(e);
      if (control) framesAndControls.push_back(e);
      if (e.rfind("frame ", 0) == 0) framesAndControls.push_back(e.substr(0, e.rfind(' ')));
    }
    EXPECT_EQ(withoutControls, unpaused);

    const auto frame = [](int n) { return "frame " + std::to_string(n); };
    std::vector<std::string> expected = {frame(c.pausedAt), "pause"};
    for (int i = 1; i <= c.steps; ++i) {
      expected.insert(expected.end(), {"step", frame(c.pausedAt + i), "pause"});
    }
    expected.insert(expected.end(), {"resume", frame(c.pausedAt + c.steps + 1)});
    const auto from = std::find(framesAndControls.begin(), framesAndControls.end(), expected[0]);
    const std::vector<std::string> around(
        from, from + std::min<ptrdiff_t>(framesAndControls.end() - from,
                                         static_cast<ptrdiff_t>(expected.size())));
    EXPECT_EQ(around, expected);
  }
}

// Seeded headless runs of the integer-only effects against traces committed beside this file:
// every frame's CRC, the keys and the start-up and shutdown events. A change that alters a picture
// on purpose regenerates them with MODE13_UPDATE_GOLDEN=1 and shows in the diff.
TEST_F(Launcher, SeededRunsMatchTheirGoldenTraces) {
  const struct {
    const char* name;
    std::vector<std::string> args;
  } runs[] = {
      {"tunnel", {"2", "--keys", "f20:+up,f40:-up,f60:+left,f80:-left,f100:+down"}},
      {"cube", {"1", "--keys", "f150:space"}},
      {"balls", {"3", "--keys", "f200:space"}},
  };
  const bool update = std::getenv("MODE13_UPDATE_GOLDEN") != nullptr;
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    std::vector<std::string> args = run.args;
    const std::string trace = file(std::string(run.name) + ".trace").string();
    args.insert(args.end(), {"--trace", trace});
    ASSERT_EQ(runHeadless(args, 240).status, 0);
    const fs::path golden = fs::path(MODE13_GOLDEN_DIR) / (std::string(run.name) + ".trace");
    if (update) {
      std::ofstream(golden, std::ios::binary) << readFile(trace);
      continue;
    }
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(readFile(trace), readFile(golden))
        << "the pictures changed; if on purpose, rerun with MODE13_UPDATE_GOLDEN=1";
  }
}

TEST_F(Launcher, TimeoutEndsTheRunWithStatusThree) {
  const Outcome r = run({"2", "--output", "headless", "--timeout", "0.5"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("0.5"), std::string::npos) << r.err;
}

// The process is stopped across the time of a scripted Esc tap, so that its press and release
// are both overdue when it goes on: the program still sees Esc held and ends.
TEST_F(Launcher, ATapThatFellDueWhileTheProcessWasStoppedStillCounts) {
  const Outcome r =
      run({"2", "--output", "headless", "--clock", "real", "--keys", "1:esc", "--timeout", "6"},
          false, [](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ::kill(pid, SIGCONT);
          });
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
