// Recordings against signals, hangups and kills, through the launcher: the first signal at any
// moment finishes every file, and signals that come together count as one; a second interrupt
// after the launcher said so abandons them by name, and one while the program still runs ends the
// process at once and names them too; a terminal that goes away under an interactive shell loses
// nothing, and a kill costs at most about the last second of each file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/record/decoded.h"
#include "host/record/launch.h"
#include "support/eventually.h"
#include "support/files.h"

namespace mode13::host::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using mode13::testing::eventually;
using mode13::testing::findOnPath;

// Frames a recording may hold when the program waits for it (its queue), and a second of
// frames at 70 Hz with some room for an encoder's own delay.
constexpr size_t kQueuedFrames = 240;
constexpr size_t kSecondOfFrames = 70 + 30;

size_t traceFrames(const fs::path& path) {
  std::istringstream lines(readText(path));
  size_t frames = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" frame ") != std::string::npos) ++frames;
  }
  return frames;
}

// A process of this program whose working folder is ours, or 0.
pid_t processRunning(const std::string& binary, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == fs::path(binary) &&
        fs::read_symlink(entry.path() / "cwd", error) == folder) {
      return static_cast<pid_t>(std::stol(name));
    }
  }
  return 0;
}

bool traceEnds(const fs::path& path) {
  return readText(path).find(" exit ") != std::string::npos;
}

size_t videoFrames(const fs::path& path) {
  std::string error;
  const auto video = decodeVideo(path.string(), &error);
  EXPECT_TRUE(video.has_value()) << path.filename() << ": " << error;
  return video ? video->pts.size() : 0;
}

class RecordingSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = makeFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!HasFailure()) fs::remove_all(folder_);
  }
  fs::path file(const std::string& name) const { return folder_ / name; }

  // A long headless run into these files, under way once the trace shows `frames` frames (the
  // program runs ahead of its recordings by their queues, which are full by then).
  pid_t startFullRun(const std::vector<std::string>& records, const std::string& scale,
                     size_t frames) {
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    std::vector<std::string> args = {"2",     "--output",       "headless", "--seed",
                                     "1",     "--frames",       "100000",   "--trace",
                                     "t.txt", "--record-scale", scale};
    for (const std::string& name : records) args.insert(args.end(), {"--record", name});
    const pid_t pid = spawnLauncher(args, folder_);
    EXPECT_TRUE(eventually([&] { return traceFrames(file("t.txt")) >= frames; }))
        << "the trace did not reach its file";
    return pid;
  }

  fs::path folder_;
};

// The first signal finishes every file (a hangup however many times it is repeated: while the
// program runs, a second INT or TERM ends the process at once); once the launcher says that it
// is finishing, an INT or a TERM abandons them and names them, and a hangup never does.
TEST_F(RecordingSignals, OnlyAnInterruptAfterTheFinishingMessageAbandons) {
  struct Case {
    int first;
    int second;
    bool abandons;
  };
  for (const Case c : {Case{SIGTERM, SIGTERM, true}, Case{SIGHUP, SIGINT, true},
                       Case{SIGHUP, SIGHUP, false}, Case{SIGINT, 0, false}}) {
    SCOPED_TRACE(std::string(strsignal(c.first)) + ", then " +
                 (c.second ? strsignal(c.second) : "none"));
    // Where a second signal is to abandon, the Matroska file is enlarged, so that its queue takes
    // seconds to encode and is still there when the signal comes, however loaded the machine.
    const pid_t pid = startFullRun({"a.mkv", "a.gif"}, c.abandons ? "4" : "1", kQueuedFrames + 60);
    ::kill(pid, c.first);
    const auto firstAt = Clock::now();
    // A repeated hangup only asks again.
    if (c.first == SIGHUP) ::kill(pid, c.first);
    if (c.second != 0) {
      ASSERT_TRUE(eventually([&] {
        return readText(file("stderr.txt")).find("mode13: finishing ") != std::string::npos;
      })) << readText(file("stderr.txt"));
      // One that came together with the first (within 0.1 s) would count as the first.
      std::this_thread::sleep_until(firstAt + 150ms);
      ::kill(pid, c.second);
      ::kill(pid, c.second);
    }
    const Outcome r = waitFor(pid, folder_);
    if (c.abandons) {
      EXPECT_EQ(r.status, 128 + c.second) << r.err;
      // The GIF may be complete by then; the Matroska file, far slower to encode, is not.
      EXPECT_NE(r.err.find("mode13: abandoned by a second signal: 'a.mkv'"), std::string::npos)
          << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("4:W"), std::string::npos) << r.out;
    const size_t frames = traceFrames(file("t.txt"));
    EXPECT_TRUE(traceEnds(file("t.txt")));
    EXPECT_EQ(videoFrames(file("a.mkv")), frames);
    std::string error;
    EXPECT_TRUE(decodeGif(file("a.gif").string(), &error).has_value()) << error;
  }
}

// Signals that come together count as one, and every file is finished: GNU timeout sends its
// signal twice at once, to the launcher and to its own process group, which the launcher is in;
// a shell's `kill $P; kill $P` sends two microseconds apart.
TEST_F(RecordingSignals, TwoSignalsAtOnceCountAsOne) {
  const std::string timeout = findOnPath("timeout");
  if (timeout.empty()) GTEST_SKIP() << "timeout is not installed (Debian package coreutils)";
  const std::vector<std::string> args = {"--output", "headless", "--seed",  "1",
                                         "--fps",    "0",        "--trace", "t.txt",
                                         "--record", "t.webp",   "--keys",  "1000000:esc"};
  for (const bool byTimeout : {true, false}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(::testing::Message()
                   << (byTimeout ? "timeout" : "kill; kill") << ", round " << round);
      for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
      Outcome r;
      if (byTimeout) {
        SpawnOptions options;
        options.runner = {timeout, "1.5"};
        r = runLauncher(args, folder_, options);
        EXPECT_EQ(r.status, 124) << r.err;  // timeout's own: it ended the command
      } else {
        const pid_t pid = spawnLauncher(args, folder_);
        ASSERT_TRUE(eventually([&] { return traceFrames(file("t.txt")) >= 100; }));
        // A few microseconds apart, as a shell's two commands are: the first has been taken
        // (not merged into the second while pending), and the program has not yet left.
        ::kill(pid, SIGTERM);
        for (const auto until = Clock::now() + 20us; Clock::now() < until;) {
        }
        ::kill(pid, SIGTERM);
        r = waitFor(pid, folder_);
        EXPECT_EQ(r.status, 0) << r.err;
      }
      EXPECT_EQ(r.err.find("mode13: ended"), std::string::npos) << r.err;
      ASSERT_TRUE(traceEnds(file("t.txt"))) << "the trace was cut";
      const std::string trace = readText(file("t.txt"));
      const double endSeconds = std::stod(trace.substr(trace.rfind('\n', trace.size() - 2) + 1));
      std::string error;
      const auto webp = decodeWebp(file("t.webp").string(), &error);
      ASSERT_TRUE(webp.has_value()) << error;
      ASSERT_FALSE(webp->frames.empty());
      const AnimationFrame& last = webp->frames.back();
      EXPECT_NEAR(static_cast<double>(last.startMs + last.durationMs), endSeconds * 1000, 20);
    }
  }
}

// Whatever ends the process before its files are finished names them: a second signal while the
// program still runs (one that comes together with the first counts as the first), or a signal
// whose default ends the process. (The trace goes into a FIFO that is never read, so the program
// is held in a write and cannot leave.)
TEST_F(RecordingSignals, AnEndingBeforeTheFilesAreFinishedNamesThem) {
  const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
  ::setrlimit(RLIMIT_CORE, &noCore);
  struct Case {
    int signal;
    std::string says;
  };
  const Case cases[] = {
      {SIGTERM,
       "mode13: ended at once by a second signal: 'trace.fifo' and 'a.webp' are incomplete\n"},
      {SIGQUIT, "mode13: ended by SIGQUIT: 'trace.fifo' and 'a.webp' are incomplete\n"},
      {SIGUSR1, "mode13: ended by SIGUSR1: 'trace.fifo' and 'a.webp' are incomplete\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    const fs::path fifo = file("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const pid_t pid = spawnLauncher({"--output", "headless", "--seed", "1", "--fps", "0", "--trace",
                                     "trace.fifo", "--record", "a.webp"},
                                    folder_);
    // Held: the program's thread waits in a write to the full pipe.
    const fs::path wchan = fs::path("/proc") / std::to_string(pid) / "wchan";
    EXPECT_TRUE(eventually([&] {
      int queued = 0;
      return ::ioctl(reader, FIONREAD, &queued) == 0 && queued > 0 &&
             readText(wchan).find("pipe_write") != std::string::npos;
    })) << "the trace did not fill the FIFO: "
        << readText(wchan);
    if (c.signal == SIGTERM) {
      ::kill(pid, SIGTERM);
      std::this_thread::sleep_for(20ms);  // apart, so that the system does not make them one
      ::kill(pid, SIGTERM);
      std::this_thread::sleep_for(1s);
      int status = 0;
      EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "two signals at once ended the process";
    }
    ::kill(pid, c.signal);
    const Outcome r = waitFor(pid, folder_);
    ::close(reader);
    EXPECT_EQ(r.status, 128 + c.signal) << r.err;
    EXPECT_EQ(r.err, c.says);
  }
}

// A killed run keeps every file readable up to about a second before the kill: the recordings'
// queues and one cluster or fragment are all that is lost, and the trace reached its file.
TEST_F(RecordingSignals, AKillCostsAtMostTheLastSecond) {
  const pid_t pid = startFullRun({"k.gif", "k.mp4", "k.webm", "k.mkv", "k.webp", "k.apng"}, "2",
                                 kQueuedFrames + 160);
  const size_t presented = traceFrames(file("t.txt"));
  ::kill(pid, SIGKILL);
  waitFor(pid, folder_);
  const size_t kept = presented - kQueuedFrames - kSecondOfFrames;
  for (const char* name : {"k.mp4", "k.webm", "k.mkv"}) {
    SCOPED_TRACE(name);
    EXPECT_GE(videoFrames(file(name)), kept);
  }
  std::string error;
  const auto gif = decodeGif(file("k.gif").string(), &error, true);
  ASSERT_TRUE(gif.has_value()) << error;
  // About 40 of the 70 frames a second are shown in a GIF.
  EXPECT_GE(gif->frames.size(), kept / 2);
  const auto webp = decodeWebp(file("k.webp").string(), &error);
  ASSERT_TRUE(webp.has_value()) << error;
  EXPECT_GE(webp->frames.size(), kept);
  // A whole APNG, its image end in place and every frame counted (the count may lag by the one
  // frame being written).
  const auto control = readApngControl(file("k.apng").string(), &error);
  ASSERT_TRUE(control.has_value()) << error;
  EXPECT_GE(control->delaysMs.size(), kept);
  EXPECT_LE(control->delaysMs.size() - control->frames, 1u);
  EXPECT_EQ(videoFrames(file("k.apng")), control->delaysMs.size());
}

// Closing the terminal under an interactive shell: the kernel and then the shell send SIGHUP, and
// writes to the terminal fail from then on; every file is still finished, whatever the output.
TEST_F(RecordingSignals, ATerminalClosedUnderAnInteractiveShellLosesNothing) {
  // The launcher outlives the shell: it comes back to this process, which waits for it.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const char* output : {"terminal", "headless"}) {
    SCOPED_TRACE(output);
    for (const char* name : {"h.gif", "h.mkv", "h.txt"}) fs::remove(file(name));
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    int master = -1;
    const pid_t shell = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
      if (::chdir(folder_.c_str()) != 0) ::_exit(126);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("TERM", "xterm-256color", 1);
      // "; true" keeps the shell from handing its process over to the launcher.
      const std::string command =
          std::string(MODE13_BINARY) + " 2 --output " + output +
          " --clock machine --frames 100000 --record h.gif --record h.mp4 --record h.mkv "
          "--record-scale 2 --trace h.txt; true";
      ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", "-c", command.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The terminal is read until the run is well under way, then closed.
    const bool started = eventually([&] {
      char buffer[65536];
      pollfd readable{master, POLLIN, 0};
      while (::poll(&readable, 1, 0) > 0 && ::read(master, buffer, sizeof buffer) > 0) {
      }
      return traceFrames(file("h.txt")) >= 100;
    });
    ::close(master);
    ASSERT_TRUE(started) << "the run did not start";
    int launcherStatus = -1;
    for (int children = 0; children < 2;) {
      int status = 0;
      const pid_t ended = ::waitpid(-1, &status, 0);
      if (ended == -1) break;
      ++children;
      if (ended != shell) {
        launcherStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    EXPECT_EQ(launcherStatus, 0);
    ASSERT_TRUE(traceEnds(file("h.txt")));
    const size_t frames = traceFrames(file("h.txt"));
    EXPECT_EQ(videoFrames(file("h.mkv")), frames);
    std::string error;
    EXPECT_TRUE(decodeGif(file("h.gif").string(), &error).has_value()) << error;
  }
}

// tmux kill-server takes the terminal of the shell and the launcher away at once: every file is
// still finished.
TEST_F(RecordingSignals, KillingTheTmuxServerLosesNothing) {
  const std::string tmux = findOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string socket = (folder_ / "socket").string();
  const std::string command = "cd " + folder_.string() + " && " + MODE13_BINARY +
                              " 2 --output terminal --clock machine --frames 100000 --record "
                              "h.gif --record h.mkv --record-scale 1 --trace h.txt; true";
  const std::string start = tmux + " -S " + socket + " -f /dev/null new-session -d -x 100 -y 30 " +
                            "\"env -u DISPLAY -u WAYLAND_DISPLAY bash --norc --noprofile -i -c '" +
                            command + "'\"";
  ASSERT_EQ(std::system(start.c_str()), 0);
  ASSERT_TRUE(eventually([&] { return traceFrames(file("h.txt")) >= 100; }))
      << "the run did not start";
  const pid_t launcher = processRunning(MODE13_BINARY, folder_);
  ASSERT_GT(launcher, 0);
  ASSERT_EQ(std::system((tmux + " -S " + socket + " kill-server").c_str()), 0);
  // The launcher comes back to this process once the server and the shell are gone.
  int launcherStatus = -1;
  while (true) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == -1) break;
    if (ended == launcher) {
      launcherStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
  }
  EXPECT_EQ(launcherStatus, 0);
  ASSERT_TRUE(traceEnds(file("h.txt")));
  EXPECT_EQ(videoFrames(file("h.mkv")), traceFrames(file("h.txt")));
  std::string error;
  EXPECT_TRUE(decodeGif(file("h.gif").string(), &error).has_value()) << error;
}

}  // namespace
}  // namespace mode13::host::testing
