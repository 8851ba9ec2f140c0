// Recordings that fail, before the run (a path that cannot be written) and during it (a disk
// that fills), a signal that ends the run while it records, a run without frames, and the
// progress and finishing lines that a long recording shows on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/record/decoded.h"
#include "host/record/launch.h"

namespace mode13::host::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One VGA frame, 1796 / 125875 s, in seconds.
constexpr double kFrameSeconds = 1796.0 / 125875.0;

// ---- Failures

class RecordingFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = makeFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(RecordingFailure, BeforeTheRunStatusTwoAndOneLineNamingTheFile) {
  fs::create_directories(folder_ / "folder.gif");
  for (const char* name :
       {"full.gif", "full.webp", "full.apng", "full.mp4", "full.webm", "full.mkv"}) {
    fs::create_symlink("/dev/full", folder_ / name);
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {{"--record", "run.avi"}, {"run.avi", ".gif, .webp, .apng (or .png), .mp4, .webm, .mkv"}},
      {{"--record", "run"}, {"'run'"}},
      {{"--record", "missing/run.gif"}, {"missing/run.gif", "No such file or directory"}},
      {{"--record", "folder.gif"}, {"folder.gif", "directory"}},
      {{"--record", "full.gif"}, {"full.gif", "No space left on device"}},
      {{"--record", "full.webp"}, {"full.webp", "No space left on device"}},
      {{"--record", "full.apng"}, {"full.apng", "No space left on device"}},
      {{"--record", "full.mp4"}, {"full.mp4", "No space left on device"}},
      {{"--record", "full.webm"}, {"full.webm", "No space left on device"}},
      {{"--record", "full.mkv"}, {"full.mkv", "No space left on device"}},
      {{"--record", "ok.gif", "--record", "full.mkv"}, {"full.mkv"}},
      {{"--record", "run.gif", "--record", "run.gif"}, {"run.gif", "twice"}},
      {{"--record", "run.mp4", "--record-scale", "3"}, {"--record-scale", "even"}},
      {{"--record-scale", "0"}, {"--record-scale"}},
      {{"--record-scale", "9"}, {"--record-scale"}},
      {{"--record-format", "avi"}, {"--record-format", "gif|webp|apng|mp4|webm|mkv"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> args = {"--output", "headless", "--frames", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = runLauncher(args, folder_);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // the program never started
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("mode13: ", 0), 0u) << r.err;
    for (const std::string& said : c.said) EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder_ / "ok.gif"));  // a file opened before the failure is gone
  }
}

// WebP's and the video formats' writers come from modules beside the program (or in the
// installed library folder): one that is missing or cannot be loaded refuses its own formats
// with one line naming it, before the run, and leaves the other formats alone.
TEST_F(RecordingFailure, AModuleThatCannotBeLoadedRefusesOnlyItsFormats) {
  const fs::path alone = folder_ / "alone";
  fs::create_directories(alone);
  fs::copy_file(MODE13_BINARY, alone / "mode13");
  const fs::path broken = folder_ / "broken";
  fs::create_directories(broken);
  fs::copy_file(MODE13_BINARY, broken / "mode13");
  std::ofstream(broken / "mode13-webp.so") << "not a shared object\n";
  fs::copy_file(MODE13_MODULE_WITHOUT_LIBRARY, broken / "mode13-video.so");
  struct Case {
    fs::path program;
    const char* file;
    const char* module;
    const char* said;
  };
  const Case cases[] = {
      {alone, "run.webp", "mode13-webp.so", "is missing"},
      {alone, "run.mp4", "mode13-video.so", "is missing"},
      {alone, "run.webm", "mode13-video.so", "is missing"},
      {alone, "run.mkv", "mode13-video.so", "is missing"},
      {broken, "run.webp", "mode13-webp.so", "cannot load"},
      {broken, "run.mkv", "mode13-video.so", "libmode13_absent_library.so: cannot open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.filename().string() + " " + c.file);
    SpawnOptions options;
    options.program = (c.program / "mode13").string();
    const Outcome r = runLauncher(
        {"--output", "headless", "--frames", "5", "--record", "ok.gif", "--record", c.file},
        folder_, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind(std::string("mode13: --record: cannot record '") + c.file + "': ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find(c.module), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(folder_ / "ok.gif"));
    EXPECT_FALSE(fs::exists(folder_ / c.file));
  }
  // The formats of the program's own writers need no module.
  SpawnOptions options;
  options.program = (alone / "mode13").string();
  const Outcome r = runLauncher(
      {"--output", "headless", "--frames", "5", "--record", "ok.gif", "--record", "ok.apng"},
      folder_, options);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string error;
  const auto gif = decodeGif((folder_ / "ok.gif").string(), &error);
  ASSERT_TRUE(gif) << error;
  EXPECT_FALSE(gif->frames.empty());
  const auto apng = readApngControl((folder_ / "ok.apng").string(), &error);
  ASSERT_TRUE(apng) << error;
  EXPECT_EQ(apng->frames, 5u);
}

// The disk fills during the run: the program leaves through its own path, the file is closed as
// far as it got, and the run ends with status 4. The animated images still play up to the last
// frame written.
TEST_F(RecordingFailure, TheDiskFillsDuringTheRun) {
  for (const char* name : {"run.gif", "run.mp4", "run.webp", "run.apng"}) {
    SCOPED_TRACE(name);
    SpawnOptions options;
    options.fileSizeLimit = 400 * 1024;
    const Outcome r = runLauncher(
        {"2", "--output", "headless", "--seed", "1", "--frames", "100000", "--record", name},
        folder_, options);
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.out.find("4:W"), std::string::npos) << "no exit text: " << r.out;
    EXPECT_EQ(r.err,
              std::string("mode13: --record: cannot write '") + name + "': File too large\n");
    EXPECT_GT(fs::file_size(folder_ / name), 100'000u);
    std::string error;
    const std::string path = (folder_ / name).string();
    if (path.ends_with(".webp")) {
      const auto webp = decodeWebp(path, &error);
      ASSERT_TRUE(webp.has_value()) << error;
      EXPECT_GT(webp->frames.size(), 5u);
    } else if (path.ends_with(".apng")) {
      const auto apng = decodeVideo(path, &error);
      ASSERT_TRUE(apng.has_value()) << error;
      EXPECT_GT(apng->pts.size(), 5u);
      const auto control = readApngControl(path, &error);
      ASSERT_TRUE(control.has_value()) << error;
      EXPECT_EQ(control->frames, apng->pts.size());
      EXPECT_EQ(control->delaysMs.size(), apng->pts.size());
    }
  }
}

// Ctrl+C and SIGTERM end the program as usual, and the file is finished and plays.
TEST_F(RecordingFailure, ASignalFinishesTheFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove(folder_ / "run.mp4");
    fs::remove(folder_ / "run.gif");
    const pid_t pid = spawnLauncher({"2", "--output", "headless", "--seed", "1", "--frames",
                                     "1000000", "--record", "run.mp4", "--record", "run.gif"},
                                    folder_);
    ASSERT_GT(pid, 0);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline &&
           (!fs::exists(folder_ / "run.gif") || fs::file_size(folder_ / "run.gif") < 200'000)) {
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, signal);
    const Outcome r = waitFor(pid, folder_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("4:W"), std::string::npos) << r.out;
    std::string error;
    const auto video = decodeVideo((folder_ / "run.mp4").string(), &error);
    ASSERT_TRUE(video.has_value()) << error;
    EXPECT_GT(video->pts.size(), 10u);
    EXPECT_NEAR(video->durationSeconds, static_cast<double>(video->pts.size()) * kFrameSeconds,
                kFrameSeconds);
    const auto gif = decodeGif((folder_ / "run.gif").string(), &error);
    ASSERT_TRUE(gif.has_value()) << error;
    EXPECT_GT(gif->frames.size(), 5u);
  }
}

TEST_F(RecordingFailure, ARunWithoutFramesLeavesNoFile) {
  const Outcome r =
      runLauncher({"2", "--output", "headless", "--memory", "64", "--record", "run.gif"}, folder_);
  EXPECT_EQ(r.status, 1);  // the program's own failure
  EXPECT_EQ(r.out, "Need more memory\n");
  EXPECT_NE(r.err.find("'run.gif' was not written: no frame was presented"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(folder_ / "run.gif"));
}

// ---- The progress and finishing lines on a terminal

struct TerminalRun {
  std::string output;
  int status = -1;
};

// The launcher on a terminal `columns` wide, in a fresh folder, with these arguments after the
// program's own path; `interruptWhen` (if given) is asked after each read whether to send SIGINT.
TerminalRun runOnTerminal(unsigned short columns, const std::vector<std::string>& args,
                          const std::function<bool(const std::string&)>& interruptWhen = {}) {
  const fs::path folder = makeFolder("progress");
  std::vector<char*> argv = {const_cast<char*>(MODE13_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int terminal = -1;
  winsize size{};
  size.ws_col = columns;
  size.ws_row = 24;
  TerminalRun run;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(MODE13_BINARY, argv.data());
    ::_exit(127);
  }
  bool interrupted = false;
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, got);
    if (interruptWhen && !interrupted && interruptWhen(run.output)) {
      ::kill(pid, SIGINT);
      interrupted = true;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(terminal);
  fs::remove_all(folder);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Every line drawn in place leaves the last column free, and the last is cleared before the
// exit text.
void expectLinesFit(const std::string& output, unsigned short columns) {
  for (size_t at = output.find('\r'); at != std::string::npos; at = output.find('\r', at + 1)) {
    const size_t end = output.find("\x1b[K", at);
    if (end == std::string::npos) break;
    EXPECT_LT(end - at - 1, columns) << output.substr(at + 1, end - at - 1);
  }
  const size_t cleared = output.rfind("\r\x1b[K");
  ASSERT_NE(cleared, std::string::npos);
  EXPECT_LT(cleared, output.find("4:W")) << output;
}

// The frames done that the last progress line of a 100000-frame run showed ("400 of 100000" or
// "400/100000"), or 0.
uint64_t framesInProgress(const std::string& output) {
  size_t at = output.rfind("100000 (");
  if (at == std::string::npos || at < 2) return 0;
  at -= output[at - 1] == '/' ? 1 : 4;  // before "/" or " of "
  size_t digits = at;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(output[digits - 1]))) --digits;
  return digits == at ? 0 : std::stoull(output.substr(digits, at - digits));
}

// The line fits the terminal's width, however narrow, so that it never wraps into the scrollback.
TEST(RecordingProgress, ALongRunShowsItsProgressOnATerminalAndClearsIt) {
  const struct {
    unsigned short columns;
    const char* shows;
  } widths[] = {{100, "\rmode13: frame "}, {32, "/2000 ("}};
  for (const auto& width : widths) {
    SCOPED_TRACE(width.columns);
    const TerminalRun run = runOnTerminal(
        width.columns, {"2", "--output", "headless", "--frames", "2000", "--record", "run.gif"});
    EXPECT_EQ(run.status, 0) << run.output;
    const size_t line = run.output.find(width.shows);
    ASSERT_NE(line, std::string::npos) << run.output;
    EXPECT_NE(run.output.find("2000 (", line), std::string::npos) << run.output;
    expectLinesFit(run.output, width.columns);
  }
}

// Interrupted while a video's queue is full, the run ends and the frames left are counted down at
// once, in a line that fits a narrow terminal too.
TEST(RecordingProgress, TheFramesLeftAfterAnInterruptFitTheTerminal) {
  const unsigned short widths[] = {100, 32};
  for (const unsigned short columns : widths) {
    SCOPED_TRACE(columns);
    // Past the queue's 240 frames the program waits for the encoder, so the queue stays full.
    const TerminalRun run =
        runOnTerminal(columns,
                      {"2", "--output", "headless", "--frames", "100000", "--timeout", "60",
                       "--record", "run.mkv", "--record-scale", "1"},
                      [](const std::string& output) { return framesInProgress(output) >= 400; });
    EXPECT_EQ(run.status, 0) << run.output;
    const size_t finishing = run.output.find(" frames left");
    ASSERT_NE(finishing, std::string::npos) << run.output;
    EXPECT_NE(
        run.output.find(columns == 100 ? "\rmode13: finishing 1 recording, " : "\rfinishing, "),
        std::string::npos)
        << run.output;
    expectLinesFit(run.output, columns);
  }
}

}  // namespace
}  // namespace mode13::host::testing
