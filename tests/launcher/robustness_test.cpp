// Runs through the built launcher that the world makes hard: outputs that cannot be written,
// closed or broken standard streams, signals at any moment, hostile option values, terminals
// that take no colour.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_harness.h"
#include "support/eventually.h"

namespace {

using namespace mode13::launcher_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string menuEnd = "4:W\u00E5v\u03A3\n";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every line is a trace event, and the last one is the program's exit.
void expectCompleteTrace(const std::string& trace) {
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), '\n');
  std::istringstream lines(trace);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(eventOfTraceLine(line), "") << line;
    last = line;
  }
  EXPECT_EQ(eventOfTraceLine(last), "exit 0");
}

// The field of /proc/PID/status with this name ("SigCgt", "State"), or "" once the process has
// gone.
std::string processStatus(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) {
      const size_t value = line.find_first_not_of(" \t", name.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

bool catches(pid_t pid, int signal) {
  const std::string mask = processStatus(pid, "SigCgt");
  return !mask.empty() && (std::stoull(mask, nullptr, 16) >> (signal - 1) & 1) != 0;
}

using mode13::testing::eventually;

class Robustness : public Launcher {
 protected:
  // Standard output and error into files, after these descriptors are closed.
  Streams closing(std::vector<int> closed) const {
    return Streams{[closed, out = file("stdout.txt").string(),
                    err = file("stderr.txt").string()](posix_spawn_file_actions_t* actions) {
      posix_spawn_file_actions_addopen(actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      for (int fd : closed) posix_spawn_file_actions_addclose(actions, fd);
    }};
  }
  // One standard descriptor on a pipe's write end, the other on its file.
  Streams withPipeOn(int fd, int pipeWriteEnd, int pipeReadEnd) const {
    return Streams{[=, out = file("stdout.txt").string(),
                    err = file("stderr.txt").string()](posix_spawn_file_actions_t* actions) {
      posix_spawn_file_actions_addopen(actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(actions, pipeWriteEnd, fd);
      posix_spawn_file_actions_addclose(actions, pipeWriteEnd);
      posix_spawn_file_actions_addclose(actions, pipeReadEnd);
    }};
  }
};

// A trace on a full disk: one line that says so, the program still ends through its own path, and
// the status is "output not written".
TEST_F(Robustness, ATraceThatCannotBeWrittenEndsWithStatusFour) {
  const Outcome r = runHeadless({"--trace", "/dev/full"}, 20000);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err,
            "mode13: --trace: '/dev/full' was not written completely: No space left on device\n");
  EXPECT_TRUE(endsWith(r.out, menuEnd)) << r.out;
}

// A screenshot that the disk has no room for: one line that quotes the file and says why, the
// status "output not written", and no file left behind (where a link pointed, the link staying);
// a device is left alone.
TEST_F(Robustness, AScreenshotThatCannotBeWrittenSaysWhyAndLeavesNothingBehind) {
  fs::create_symlink("target.png", file("link.png"));
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const rlimit small{1024, unlimited.rlim_max};  // a frame's PNG is larger
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Outcome r = runHeadless({"--screenshot", "3:" + file("s.png").string(), "--screenshot",
                           "3:" + file("link.png").string()},
                          5);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "mode13: --screenshot: cannot write '" + file("s.png").string() +
                       "': File too large\nmode13: --screenshot: cannot write '" +
                       file("link.png").string() + "': File too large\n");
  EXPECT_FALSE(fs::exists(file("s.png")));
  EXPECT_FALSE(fs::exists(file("target.png")));
  EXPECT_TRUE(fs::is_symlink(file("link.png")));
  EXPECT_TRUE(endsWith(r.out, menuEnd)) << r.out;

  r = runHeadless({"--screenshot", "2:/dev/full"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "mode13: --screenshot: cannot write '/dev/full': No space left on device\n");
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// With standard output or error closed by the caller, the trace must not get their descriptor
// and take in the exit text or the launcher's messages.
TEST_F(Robustness, ClosedStandardStreamsAreNotTakenByTheTrace) {
  const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1, 2}};
  for (const std::vector<int>& closed : cases) {
    SCOPED_TRACE(testing::PrintToString(closed));
    const fs::path trace = file("trace.txt");
    const pid_t pid = start({"--output", "headless", "--seed", "1", "--frames", "3", "--trace",
                             trace.string(), "--screenshot", "9:" + file("never.png").string()},
                            closing(closed));
    EXPECT_EQ(waitForStatus(pid), 4);  // the screenshot's frame never came: a message was due
    expectCompleteTrace(readFile(trace));
  }
}

// The first HUP, TERM or INT ends the run through the program's own path: the exit text is
// printed and the program's status kept.
TEST_F(Robustness, TerminationSignalsEndTheRunThroughTheProgram) {
  for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    const fs::path trace = file("trace.txt");
    fs::remove(trace);
    const pid_t pid =
        start({"--output", "headless", "--seed", "1", "--trace", trace.string()}, intoFiles());
    // The trace reaches its file once the run is well under way. The file may come and go
    // before that: the launcher tries a file it would create, and removes it again.
    ASSERT_TRUE(eventually([&] {
      std::error_code missing;
      const auto size = fs::file_size(trace, missing);
      return !missing && size > 0;
    }));
    ::kill(pid, signal);
    EXPECT_EQ(waitForStatus(pid), 0);
    EXPECT_TRUE(endsWith(readFile(file("stdout.txt")), menuEnd));
    expectCompleteTrace(readFile(trace));
  }
}

// A key the script never lets go of holds the program in its wait for Space to come up between
// effects, where it looks at no other key; a signal still ends the run through the program, as
// the machine lets go of every key before it presses Esc.
// Under the real clock: under the machine clock such a run ends by itself (below).
TEST_F(Robustness, ASignalEndsARunWhoseScriptHoldsAKeyForEver) {
  const pid_t pid =
      start({"--output", "headless", "--clock", "real", "--seed", "1", "--keys", "f20:+space"},
            intoFiles());
  ASSERT_TRUE(eventually([&] { return catches(pid, SIGTERM); }));
  std::this_thread::sleep_for(300ms);  // well into the wait, even in a sanitizer build
  ::kill(pid, SIGTERM);
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) ::kill(pid, SIGKILL);
  ASSERT_TRUE(ended) << "the run went on after SIGTERM";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(endsWith(readFile(file("stdout.txt")), menuEnd));
}

// Headless under the machine clock nothing can come to a program that waits for a key held by
// the script, once nothing timed is left: the run ends by itself, at once, and says why. A long
// wait with a timed event still to come is kept, and so is the run that goes on from it.
TEST_F(Robustness, ARunThatCanNeverGoOnEndsWithStatusThreeAndSaysWhy) {
  const std::string log = file("cut.log").string();
  std::ofstream(log) << "m0.5:+space";  // what a SIGKILL leaves of a log
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--keys", "f30:+space,f31:-space,4.5:esc"},
       3,
       "mode13: the key script waits for frame 31, but no frame has come for 64 s of clock time "
       "(space is held; the program waits for it to come up)\n"},
      {{"--frames", "300", "--keys", "@" + log},
       3,
       "mode13: --frames 300 waits for frame 300, but no frame has come for 60 s of clock time "
       "(space is held; the program waits for it to come up)\n"},
      {{"--keys", "1:+space,1.5:+up"},
       3,
       "mode13: the key script has nothing left to come, but no frame has come for 60 s of clock "
       "time (space, up are held; the program waits for space to come up)\n"},
      {{"--keys", "f30:+space,95:-space,96:esc"}, 0, ""},
      // Let go after 90 s, with nothing timed left: the next effect polls before its first frame.
      {{"--frames", "200", "--keys", "f30:+space,90:-space"}, 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Were the run not found out, the timeout would end it, with its own message.
    args.insert(args.end(), {"--output", "headless", "--seed", "1", "--timeout", "50000"});
    const Outcome r = run(args);
    SCOPED_TRACE(args[1]);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

// A signal while the launcher is still reading a long command line is kept for the program,
// which then leaves at once through its own path; so the handler must be in before anything else.
TEST_F(Robustness, ASignalBeforeTheRunIsKeptForTheProgram) {
  std::string taps;
  for (int i = 0; i < 20000; ++i) taps += i == 0 ? "2:esc" : ",2:esc";
  const fs::path trace = file("trace.txt");
  std::vector<std::string> args = {"--output", "headless", "--seed",
                                   "1",        "--trace",  trace.string()};
  for (int i = 0; i < 8; ++i) args.insert(args.end(), {"--keys", taps});
  const pid_t pid = start(args, intoFiles());
  ASSERT_TRUE(eventually([&] { return catches(pid, SIGTERM) || fs::exists(trace); }));
  EXPECT_FALSE(fs::exists(trace)) << "the handler came only after the options were read";
  ::kill(pid, SIGTERM);
  EXPECT_EQ(waitForStatus(pid), 0);
  EXPECT_TRUE(endsWith(readFile(file("stdout.txt")), menuEnd));
}

// A reader that went away: writes fail quietly instead of killing the process. The exit text is
// lost and the run ends normally; a trace that could not be written ends with status 4.
TEST_F(Robustness, AClosedPipeDoesNotKillTheProcess) {
  const struct {
    int fd;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {1, {}, 0},
      {2, {"--trace", "-"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fd);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::string> args = {"--output", "headless", "--seed", "1", "--frames", "3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const pid_t pid = start(args, withPipeOn(c.fd, fds[1], fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(waitForStatus(pid), c.status);
  }
}

// INT while the trace is blocked on a full pipe: the interrupted write is carried on, and once
// the reader drains the pipe the trace is whole, up to the program's exit.
TEST_F(Robustness, AnInterruptedTraceWriteIsCarriedOn) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid =
      start({"--output", "headless", "--seed", "1", "--trace", "-"}, withPipeOn(2, fds[1], fds[0]));
  ::close(fds[1]);
  // Under the machine clock the run never sleeps: asleep, it is blocked on the full pipe.
  ASSERT_TRUE(eventually([&] { return processStatus(pid, "State").rfind("S", 0) == 0; }));
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(50ms);  // let the handler run while the write is blocked
  std::string trace;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
    if (n > 0) trace.append(chunk, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(fds[0]);
  EXPECT_EQ(waitForStatus(pid), 0);
  expectCompleteTrace(trace);
}

// Each usage error in one line that names the option, echoes the value quoted and escaped, and
// states the rule that it broke.
TEST_F(Robustness, UsageMessagesQuoteTheValueAndStateTheRule) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--frames", "0"}, "--frames: '0' is not a frame number from 1 to 4294967295"},
      {{"--screenshot", "0:a.png"}, "--screenshot: '0' is not a frame number from 1 to 4294967295"},
      {{"--screenshot", "5"},
       "--screenshot: '5' is not N:FILE (a frame number from 1, a colon and a file name)"},
      {{"--seed", "99999999999999999999"},
       "--seed: '99999999999999999999' is not a whole number from 0 to 1573039"},
      {{"--timeout", "0"},
       "--timeout: '0' is not a number of seconds above 0 and below 1000000000, written as 2, "
       "2.5 or 2.5s"},
      {{"--keys", "f0:esc"},
       "--keys: key event 'f0:esc': time 'f0' is not fN with N a presented frame from 1 to "
       "999999999999"},
      {{"--keys", "soon:esc"},
       "--keys: key event 'soon:esc': time 'soon' is neither seconds below 1000000000 (2, 2.5, "
       "2.5s) nor fN (after presented frame N)"},
      {{"--keys", "2:jump"},
       "--keys: key event '2:jump': unknown key 'jump' (esc enter space up down left right or "
       "xNN with two hex digits; or the action pause or step)"},
      {{"--keys", "1:+space,"},
       "--keys: an empty key event (a comma too many); events are AT:ACTION, comma-separated"},
      // A value that starts with -- is an option that took the place of a forgotten value...
      {{"--trace", "--frames", "83"},
       "--trace needs a value, and '--frames' is an option; a value that starts with -- is "
       "written --trace=--frames"},
      {{"--screenshot", "--help"},
       "--screenshot needs a value, and '--help' is an option; a value that starts with -- is "
       "written --screenshot=--help"},
      // ... unless it is given with =.
      {{"--keys=--frames"}, "--keys: key event '--frames' is not AT:ACTION"},
      // Line breaks, escape sequences, quotes and bytes that are not UTF-8 are written as escapes.
      {{"--cpu", "x\ny"}, "--cpu: 'x\\ny' is not one of 8086|286|386|486"},
      {{"--video", "\x1b[31mred"}, "--video: '\\x1B[31mred' is not one of vga|ega"},
      {{"--output", "it's"}, "--output: 'it\\'s' is not one of window|terminal|headless"},
      {{"--scaling", "a\\b\xff"}, "--scaling: 'a\\\\b\\xFF' is not one of sharp|nearest|integer"},
      {{"--look", "tv"}, "--look: 'tv' is not one of sharp|crt"},
      {{"--record-look", "crt", "--record-scale", "2"},
       "--record-look crt: the look needs 800 rows or more for its scanlines, a --record-scale "
       "of 4 or more, not 2"},
      {{"--clock",
        "\xc2\x9b"
        "2J"},
       "--clock: '\\xC2\\x9B2J' is not one of real|machine"},
      {{"--keys", "2:\r"},
       "--keys: key event '2:\\r': unknown key '\\r' (esc enter space up down left right or xNN "
       "with two hex digits; or the action pause or step)"},
      {{"--bogus\t"}, "unknown option '--bogus\\t' (see --help)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mode13: " + c.message + "\n");
  }
}

// An option that this run cannot use is named in one warning line, and the run goes on: the
// same command line may meet a window another time.
TEST_F(Robustness, OptionsThatCanHaveNoEffectAreNamed) {
  const std::string format =
      "mode13: warning: --record-format has no effect: it is the format of the window's F10 "
      "recordings, and this run has no window (--output headless)\n";
  const std::string scale =
      "mode13: warning: --record-scale has no effect: it enlarges video recordings (mp4, webm, "
      "mkv), and this run makes none\n";
  const std::string look =
      "mode13: warning: --look has no effect: it is the look of the window, and this run has no "
      "window (--output headless)\n";
  const std::string recordLook =
      "mode13: warning: --record-look has no effect: it is the look of video recordings (mp4, "
      "webm, mkv), and this run makes none\n";
  const std::string gif = file("run.gif").string();
  const std::string mkv = file("run.mkv").string();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--look", "crt"}, look},
      {{"--record-look", "crt", "--record", gif}, recordLook},
      {{"--record-look", "crt", "--record", gif, "--record", mkv}, ""},
      {{"--record-format", "webm"}, format},
      {{"--record-scale", "2", "--record", gif}, scale},
      {{"--record-format", "gif", "--record-scale", "3"}, format + scale},
      {{"--record-scale", "2", "--record", gif, "--record", mkv}, ""},
      {{"--record", gif}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Outcome r = runHeadless(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_NE(r.out.find("4:W"), std::string::npos) << "the program did not run";
  }
}

TEST_F(Robustness, TheTimeoutMessageCountsInWords) {
  for (const auto& [timeout, words] :
       {std::pair{"1", "after 1 second "}, std::pair{"0.25s", "after 0.25 seconds "}}) {
    const Outcome r = run({"--output", "headless", "--timeout", timeout});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
  }
}

// The exit text is light blue on a terminal that takes colour, and plain where TERM is unset or
// "dumb" or NO_COLOR is set (an empty NO_COLOR counts as unset).
TEST_F(Robustness, TheExitTextIsColouredOnlyWhereTheTerminalTakesIt) {
  const struct {
    std::vector<std::string> env;
    bool coloured;
  } cases[] = {
      {{"TERM=xterm-256color", "NO_COLOR"}, true},
      {{"TERM=xterm-256color", "NO_COLOR="}, true},
      {{"TERM=xterm-256color", "NO_COLOR=1"}, false},
      {{"TERM=dumb", "NO_COLOR"}, false},
      {{"TERM", "NO_COLOR"}, false},
      {{"TERM=", "NO_COLOR"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env[0] + " " + c.env[1]);
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string side = ::ptsname(terminal);
    const Streams onTerminal{[side, err = file("stderr.txt").string()](
                                 posix_spawn_file_actions_t* actions) {
      posix_spawn_file_actions_addopen(actions, 1, side.c_str(), O_RDWR | O_NOCTTY, 0);
      posix_spawn_file_actions_addopen(actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }};
    const pid_t pid =
        start({"--output", "headless", "--seed", "1", "--frames", "3"}, onTerminal, c.env);
    EXPECT_EQ(waitForStatus(pid), 0);
    // What the program wrote waits in the terminal until read; then the closed side reads EIO.
    std::string shown;
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = ::read(terminal, chunk, sizeof chunk)) > 0;) {
      shown.append(chunk, static_cast<size_t>(n));
    }
    ::close(terminal);
    EXPECT_NE(shown.find("4:W"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[94m") != std::string::npos, c.coloured) << shown;
  }
}

}  // namespace
