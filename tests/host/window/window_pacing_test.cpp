// The real program in a window on a virtual X server, timed against the wall: under the paced
// machine clock the window is shown the VGA's 70 frames a second, and the frame each refresh
// shows steps evenly (true speed) or one by one (smooth) on Xvfb's 60 Hz.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/leak_check.h"
#include "support/xvfb_server.h"

extern char** environ;

namespace mode13::host {
namespace {

using mode13::testing::findOnPath;
using mode13::testing::readFile;
using mode13::testing::startXvfb;
using mode13::testing::stopXvfb;
using mode13::testing::XvfbServer;

namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Under the address sanitizer: the libraries behind a window keep a few allocations until the
// process ends, which the leak check would report as the program's.
using mode13::testing::withoutLeakCheck;

class PacingUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    folder_ = fs::temp_directory_path() / ("mode13-pacing-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    xvfb_ = startXvfb(xvfb, "1280x1024x24");
    ASSERT_FALSE(xvfb_.displayName.empty()) << "Xvfb did not start";
    displayName_ = xvfb_.displayName;
  }

  void TearDown() override {
    if (programPid_ > 0 && !exitStatus(0ms)) {
      ::kill(programPid_, SIGKILL);
      ::waitpid(programPid_, nullptr, 0);
    }
    stopXvfb(xvfb_);
    if (!HasFailure() && !folder_.empty()) fs::remove_all(folder_);
  }

  // Starts the program in a window with these arguments; its output goes to files in the folder.
  void start(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {MODE13_BINARY};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = {"DISPLAY=" + displayName_, "SDL_VIDEODRIVER=x11",
                                    withoutLeakCheck()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "SDL_VIDEODRIVER" &&
          name != "ASAN_OPTIONS") {
        env.push_back(variable);
      }
    }
    std::vector<char*> argv, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& variable : env) envp.push_back(const_cast<char*>(variable.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ / "window.out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ / "window.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&programPid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
      programPid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(programPid_, 0);
  }

  // The exit status, or nothing when the program is still running after the wait.
  std::optional<int> exitStatus(std::chrono::milliseconds limit) {
    const auto deadline = WallClock::now() + limit;
    for (;;) {
      int status = 0;
      if (::waitpid(programPid_, &status, WNOHANG) == programPid_) {
        programPid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (WallClock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  fs::path folder_;
  std::string displayName_;
  XvfbServer xvfb_;
  pid_t programPid_ = -1;
};

// Ten seconds of the tunnel: the screenshots of two frames 701 frames apart are written 10 s apart
// in wall time (the machine writes each one as it presents the frame to the window).
TEST_F(PacingUnderXvfb, ThePacedMachineClockPresentsSeventyFramesAWallSecond) {
  constexpr int first = 71;
  constexpr int last = first + 701;
  const fs::path firstShot = folder_ / "first.png";
  const fs::path lastShot = folder_ / "last.png";
  start({"2", "--output", "window", "--clock", "machine", "--seed", "1", "--scale", "1", "--frames",
         std::to_string(last), "--timeout", "120", "--screenshot",
         std::to_string(first) + ":" + firstShot.string(), "--screenshot",
         std::to_string(last) + ":" + lastShot.string()});
  const std::optional<int> status = exitStatus(120s);
  ASSERT_TRUE(status.has_value()) << "the run did not end";
  ASSERT_EQ(*status, 0) << readFile(folder_ / "window.err");
  const auto wall = fs::last_write_time(lastShot) - fs::last_write_time(firstShot);
  const double seconds = std::chrono::duration<double>(wall).count();
  const double framesPerSecond = (last - first) / seconds;
  RecordProperty("frames_per_wall_second", std::to_string(framesPerSecond));
  EXPECT_NEAR(framesPerSecond, 70.0, 1.0) << (last - first) << " frames in " << seconds << " s";
}

// Which frame each refresh showed, from the trace's refresh events.
struct RefreshLine {
  double machineSeconds = 0;  // the clock time at which the machine took the event
  uint64_t index = 0;
  uint64_t frame = 0;
  double atMs = 0;
};

std::vector<RefreshLine> refreshesIn(const std::string& trace) {
  std::vector<RefreshLine> refreshes;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    RefreshLine r;
    unsigned long long index = 0, frame = 0;
    if (std::sscanf(line.c_str(), "%lf refresh %llu frame %llu at %lf ms", &r.machineSeconds,
                    &index, &frame, &r.atMs) == 4) {
      r.index = index;
      r.frame = frame;
      refreshes.push_back(r);
    }
  }
  return refreshes;
}

// The steps between 600 refreshes from the second second on, and the steps at which the host
// itself stalled: the test's present clock (a refresh missed, or one more than half a period off
// its place, late or early after a late one) or the machine's thread (its time fell 5 ms or more
// behind the refreshes', at this speed). Either disturbs the steps into and out of it; a repeat or
// a skip there is the host's and not the program's pacing. The machine takes each refresh's event
// when it next looks for input, so its thread waking late for a refresh shows only after it: the
// interval that ends there is long, which nothing tells from a slow refresh, and the next short.
struct Steps {
  std::map<uint64_t, int> counts;
  std::map<uint64_t, int> atStalls;
  int stalls = 0;
};

Steps stepsOf(const std::vector<RefreshLine>& refreshes, double speed) {
  Steps steps;
  constexpr size_t from = 60;
  constexpr double periodMs = 1000.0 / 60;
  const auto irregular = [&](size_t i) {  // the interval that ends at refresh i
    const double wallMs = refreshes[i].atMs - refreshes[i - 1].atMs;
    const double machineMs = 1000 * (refreshes[i].machineSeconds - refreshes[i - 1].machineSeconds);
    return refreshes[i].index != refreshes[i - 1].index + 1 ||
           std::abs(wallMs - periodMs) > periodMs / 2 || machineMs < speed * wallMs - 5;
  };
  for (size_t i = from + 1; i <= from + 600 && i < refreshes.size(); ++i) {
    const uint64_t step = refreshes[i].frame - refreshes[i - 1].frame;
    const bool shownInTheNext = i + 1 < refreshes.size() && irregular(i + 1);
    if (irregular(i - 1) || irregular(i) || shownInTheNext) {
      ++steps.stalls;
      ++steps.atStalls[step];
    } else {
      ++steps.counts[step];
    }
  }
  return steps;
}

std::string describe(const std::map<uint64_t, int>& counts) {
  std::string text;
  for (const auto& [step, count] : counts) {
    text += (text.empty() ? "" : ", ") + std::to_string(step) + ": " + std::to_string(count);
  }
  return text;
}

class MotionUnderXvfb : public PacingUnderXvfb {
 protected:
  // Frames of the tunnel in a window with this motion, enough for 700 refreshes at 60 Hz; the
  // refreshes it traced.
  std::vector<RefreshLine> run(const std::string& motion, const std::string& frames,
                               std::string* trace) {
    const std::string tracePath = (folder_ / "window.trace").string();
    start({"2", "--output", "window", "--clock", "machine", "--seed", "1", "--scale", "1",
           "--frames", frames, "--timeout", "120", "--motion", motion, "--trace", tracePath,
           "--trace-display"});
    const std::optional<int> status = exitStatus(120s);
    EXPECT_EQ(status, std::optional<int>(0)) << readFile(folder_ / "window.err");
    *trace = readFile(tracePath);
    // Xvfb's display reports no rate: the fallback is said and used.
    EXPECT_NE(trace->find(" display 60.000 Hz (reported 0 Hz; 60 Hz assumed) motion " + motion),
              std::string::npos)
        << trace->substr(0, 2000);
    std::vector<RefreshLine> refreshes = refreshesIn(*trace);
    EXPECT_GE(refreshes.size(), 661u);
    return refreshes;
  }

  // Says the figures; false when the host stalled too often for them to tell anything (a loaded
  // machine under the sanitizers cannot always keep the machine at wall speed).
  bool report(const std::string& motion, const Steps& steps) {
    const std::string text = motion + ": steps over 600 refreshes {" + describe(steps.counts) +
                             "}, at " + std::to_string(steps.stalls) + " stalls of the host {" +
                             describe(steps.atStalls) + "}";
    RecordProperty("steps", text);
    std::cout << text << '\n';
    return steps.stalls * 5 < 600;
  }
};

// True speed on 60 Hz: about one double step in six refreshes, and almost no repeat or triple.
TEST_F(MotionUnderXvfb, TrueSpeedStepsEvenlyAtSixtyHertz) {
  std::string trace;
  const Steps steps = stepsOf(run("true", "900", &trace), 1.0);
  if (!report("true", steps)) GTEST_SKIP() << "the host stalled in more than a fifth of the steps";
  std::map<uint64_t, int> counts = steps.counts;
  const int steady = 600 - steps.stalls;
  EXPECT_GE(counts[2], steady * 14 / 100);
  EXPECT_LE(counts[2], steady * 19 / 100);
  int uneven = counts[0];
  for (const auto& [step, count] : counts) uneven += step >= 3 ? count : 0;
  EXPECT_LT(uneven * 100, steady) << "repeats and triple steps in more than 1 % of refreshes";
}

// Smooth on 60 Hz: every refresh steps by exactly one frame, and the frames are those of a
// headless run with the same options, clock times and CRCs alike.
TEST_F(MotionUnderXvfb, SmoothStepsOneFrameEachRefreshAndKeepsTheHeadlessFrames) {
  std::string trace;
  const Steps steps = stepsOf(run("smooth", "780", &trace), 60 / 70.086);
  if (!report("smooth", steps))
    GTEST_SKIP() << "the host stalled in more than a fifth of the steps";
  // A stall of the host shorter than the bounds above can still cost a refresh its step; on a
  // loaded machine under the sanitizers one or two such are the host's, not the pacing's.
  const int steady = 600 - steps.stalls;
  std::map<uint64_t, int> counts = steps.counts;
  EXPECT_GE(counts[1] * 100, steady * 99)
      << "repeats or double steps in more than 1 % of refreshes";

  std::string windowEvents;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" refresh ") == std::string::npos &&
        line.find(" display ") == std::string::npos) {
      windowEvents += line + '\n';
    }
  }
  const std::string headlessPath = (folder_ / "headless.trace").string();
  start({"2", "--output", "headless", "--seed", "1", "--frames", "780", "--trace", headlessPath});
  ASSERT_EQ(exitStatus(60s), std::optional<int>(0));
  EXPECT_EQ(windowEvents, readFile(headlessPath));
}

}  // namespace
}  // namespace mode13::host
