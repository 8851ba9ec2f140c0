// The real program in a window on a virtual X server, timed against the wall: under the paced
// machine clock the window is shown the VGA's 70 frames a second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace mode13::host {
namespace {

using mode13::testing::findOnPath;
using mode13::testing::readFile;

namespace fs = std::filesystem;
using WallClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Under the address sanitizer: the libraries behind a window keep a few allocations until the
// process ends, which the leak check would report as the program's.
std::string withoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
         "detect_leaks=0";
}

class PacingUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    folder_ = fs::temp_directory_path() / ("mode13-pacing-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // Xvfb picks a free display itself and writes its number to the pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    xvfbPid_ = ::fork();
    ASSERT_GE(xvfbPid_, 0);
    if (xvfbPid_ == 0) {
      ::close(fds[0]);
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      const std::string fd = std::to_string(fds[1]);
      ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    while (::poll(&waitFor, 1, 15000) > 0) {
      char c = 0;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    displayName_ = ":" + number;
  }

  void TearDown() override {
    if (programPid_ > 0 && !exitStatus(0ms)) {
      ::kill(programPid_, SIGKILL);
      ::waitpid(programPid_, nullptr, 0);
    }
    if (xvfbPid_ > 0) {
      ::kill(xvfbPid_, SIGTERM);
      ::waitpid(xvfbPid_, nullptr, 0);
    }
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
  pid_t xvfbPid_ = -1;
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

}  // namespace
}  // namespace mode13::host
