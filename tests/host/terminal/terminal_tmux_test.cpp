// The real program in a terminal: the launcher in a tmux pane, under the machine clock so that the
// picture it stops on is known. The pane shows the cells that the picture's pixels average to,
// follows a resize, takes Space, Esc and Ctrl+C from tmux, and is given back to the shell as it
// was, a second signal's immediate exit and a stop (SIGTSTP, Ctrl+Z) included.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/machine.h"
#include "host/terminal/cell_picture.h"
#include "host/terminal/dot_oracle.h"
#include "host/terminal/screen_model.h"
#include "host/text/key_script.h"
#include "shell/shell.h"
#include "support/eventually.h"
#include "support/files.h"

extern char** environ;

namespace mode13::host {
namespace {

using mode13::testing::countOf;
using mode13::testing::eventually;
using mode13::testing::findOnPath;
using mode13::testing::readFile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint32_t kSeed = 1234;
constexpr int kPinnedFrame = 30;
// Space goes down after the pinned frame and is never let go by the script: the tunnel stops and
// the program waits for Space to come up, with that frame on the screen.
const std::string kPinnedArgs = "2 --clock machine --seed 1234 --keys f30:+space";

// Runs a program to its end with this environment; returns its standard output (empty on failure).
std::string capture(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<char*> argv, envp;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    for (const std::string& variable : env) envp.push_back(const_cast<char*>(variable.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return out;
}

// What a front end is shown last in the run that the pane makes: the same machine and program
// under the machine clock, which is reproducible to the byte.
std::unique_ptr<VideoPicture> pinnedPicture() {
  struct LastPicture : FrontEnd {
    std::unique_ptr<VideoPicture> picture = std::make_unique<VideoPicture>();
    void show(const VideoPicture& shown) override { *picture = shown; }
    void collectInput(FrontEndInput&) override {}
  } recorder;
  MachineOptions options;
  options.clock = ClockKind::machine;
  options.biosTicksAtStart = kSeed;
  options.timeoutSeconds = 30;
  options.frontEnd = &recorder;
  Machine machine(options);
  machine.scheduleKeyBytes(KeyEventTime::afterFrame(kPinnedFrame), {0x39});
  const ProgramExit exit =
      machine.run({mode13::resetProgramState, mode13::programMain}, {"mode13", "2"});
  EXPECT_TRUE(exit.timedOut);  // waiting for Space to come up
  EXPECT_EQ(recorder.picture->frameNumber, static_cast<uint64_t>(kPinnedFrame));
  EXPECT_EQ(recorder.picture->mode, 0x13);
  return std::move(recorder.picture);
}

// Whether the screen holds the picture as the terminal front end lays it out, and nothing else;
// when not, why.
bool showsPicture(const test::ScreenModel& screen, const VideoPicture& picture,
                  TerminalColours colours, std::string* why) {
  const CellRect r = pictureCells({screen.columns, screen.rows});
  const std::vector<uint32_t> dots = test::oracleDots(picture, r.columns, r.rows * 2);
  for (int row = 0; row < screen.rows; ++row) {
    for (int column = 0; column < screen.columns; ++column) {
      uint32_t upper = test::kDefaultColour;
      uint32_t lower = test::kDefaultColour;
      const bool inside = row >= r.row && row < r.row + r.rows && column >= r.column &&
                          column < r.column + r.columns;
      if (inside) {
        const size_t dot = static_cast<size_t>(row - r.row) * 2 * r.columns + (column - r.column);
        upper = dots[dot];
        lower = dots[dot + r.columns];
        if (colours == TerminalColours::palette256) {
          upper = test::kPaletteTag | paletteIndexFor(upper);
          lower = test::kPaletteTag | paletteIndexFor(lower);
        }
      }
      const test::ModelCell& cell = screen.at(row, column);
      const bool blank =
          cell.glyph == U' ' || (inside && (cell.glyph == U'\u2580' || cell.glyph == U'\u2584' ||
                                            cell.glyph == U'\u2588'));
      if (cell.upper != upper || cell.lower != lower || !blank) {
        std::ostringstream text;
        text << "cell " << column << "," << row << " shows " << std::hex << cell.upper << "/"
             << cell.lower << " (U+" << static_cast<uint32_t>(cell.glyph) << "), not " << upper
             << "/" << lower;
        *why = text.str();
        return false;
      }
    }
  }
  if (!screen.unknown.empty()) {
    *why = "the capture holds " + screen.unknown.front();
    return false;
  }
  return true;
}

class TerminalUnderTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    tmux_ = findOnPath("tmux");
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed (Debian package tmux)";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::temp_directory_path() /
              ("mode13-tmux-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "COLORTERM" && name != "TMUX" &&
          name != "LC_ALL") {
        env_.push_back(variable);
      }
    }
    env_.push_back("LC_ALL=C.UTF-8");
  }

  void TearDown() override {
    if (!tmux_.empty()) tmux({"kill-server"});
    if (!HasFailure() && !folder_.empty()) fs::remove_all(folder_);
  }

  std::string tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-S", (folder_ / "socket").string(), "-f", "/dev/null"});
    return capture(args, env_);
  }

  // A shell in a detached pane of this size, in the test's folder, with a plain prompt.
  void startShell(int columns, int rows, const std::string& colorterm) {
    std::string command = "cd '" + folder_.string() + "' && exec env PS1='$ ' ";
    if (!colorterm.empty()) command += "COLORTERM=" + colorterm + " ";
    command += "bash --norc --noprofile";
    tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y", std::to_string(rows),
          command});
    ASSERT_TRUE(eventually([&] { return paneText().find('$') != std::string::npos; }, 10s))
        << "the shell did not start in tmux";
    // The terminal's modes as the shell has them, to compare with after the program.
    type("stty -g > modes-before");
  }

  void type(const std::string& line) {
    tmux({"send-keys", "-t", "t", "-l", line});
    tmux({"send-keys", "-t", "t", "Enter"});
  }
  void sendKey(const std::string& key) { tmux({"send-keys", "-t", "t", key}); }

  // The launcher in the pane; its status is printed after it.
  void startProgram(const std::string& args) {
    type(std::string(MODE13_BINARY) + " " + args + " --trace trace.txt; echo \"exit status $?\"");
  }

  std::string paneText() { return tmux({"capture-pane", "-p", "-t", "t"}); }
  std::string paneValue(const std::string& format) {
    std::string value = tmux({"display-message", "-p", "-t", "t", format});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  test::ScreenModel screen() {
    std::istringstream size(paneValue("#{pane_width} #{pane_height}"));
    int columns = 0, rows = 0;
    size >> columns >> rows;
    test::ScreenModel model(std::max(columns, 1), std::max(rows, 1));
    std::string text = tmux({"capture-pane", "-p", "-e", "-N", "-t", "t"});
    test::applyBytes(model, text);
    return model;
  }

  void expectPaneShows(const VideoPicture& picture, TerminalColours colours) {
    std::string why;
    EXPECT_TRUE(eventually([&] { return showsPicture(screen(), picture, colours, &why); }, 20s))
        << "the pane does not show the pinned picture at "
        << paneValue("#{pane_width}x#{pane_height}") << ": " << why;
  }

  // The launcher's process, a child of the pane's shell.
  pid_t programPid() {
    const std::string shell = paneValue("#{pane_pid}");
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string stat = readFile(entry.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(stat.substr(close + 2));
      std::string state, parent;
      fields >> state >> parent;
      if (parent == shell) return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
  }

  // After the program: the exit text and status in the pane, and the terminal as the shell had it.
  // The status that the shell printed after the program, or "" before it has.
  std::string printedStatus() {
    const std::string text = paneText();
    const size_t at = text.find("\nexit status ");
    if (at == std::string::npos) return "";
    const size_t digits = at + std::strlen("\nexit status ");
    return text.substr(digits, text.find_first_not_of("0123456789", digits) - digits);
  }

  // After the program: its status (any, when empty) and the terminal as the shell had it.
  void expectGivenBack(const std::string& status) {
    EXPECT_TRUE(eventually([&] { return !printedStatus().empty(); }, 20s)) << paneText();
    if (!status.empty()) {
      EXPECT_EQ(printedStatus(), status) << paneText();
    }
    EXPECT_EQ(paneValue("#{alternate_on} #{cursor_flag}"), "0 1")
        << "the alternate screen was not left, or the cursor not shown";
    type("stty -g > modes-after; echo \"shell says $((6 * 7))\"");
    EXPECT_TRUE(
        eventually([&] { return paneText().find("shell says 42") != std::string::npos; }, 10s))
        << paneText();
    EXPECT_EQ(readFile(folder_ / "modes-after"), readFile(folder_ / "modes-before"));
    EXPECT_FALSE(readFile(folder_ / "modes-after").empty());
  }

  std::string trace() { return readFile(folder_ / "trace.txt"); }

  std::string tmux_;
  fs::path folder_;
  std::vector<std::string> env_;
};

constexpr char kMenuFirstLine[] = "1:CubΣ   2:TünnΣl";
constexpr char kMenuSecondLine[] = "3:SphΣrΣ 4:WåvΣ";

// 24-bit colour, and the terminal chosen by default: no display, standard streams a terminal.
TEST_F(TerminalUnderTmux, ShowsThePictureFollowsAResizeAndTakesSpaceAndEsc) {
  const auto picture = pinnedPicture();
  ASSERT_FALSE(HasFailure());
  startShell(160, 50, "truecolor");
  startProgram(kPinnedArgs);
  expectPaneShows(*picture, TerminalColours::direct);

  tmux({"resize-window", "-t", "t", "-x", "100", "-y", "30"});
  expectPaneShows(*picture, TerminalColours::direct);

  // Space comes up (tmux sends a legacy press, the front end its release): the balls start.
  sendKey("Space");
  std::string why;
  EXPECT_TRUE(eventually(
      [&] {
        const test::ScreenModel now = screen();
        return !showsPicture(now, *picture, TerminalColours::direct, &why) && now.unknown.empty() &&
               now.at(0, 0).upper == test::kDefaultColour &&
               now.at(0, 10).upper != test::kDefaultColour;
      },
      20s))
      << "the picture did not move on after Space";

  sendKey("Escape");
  expectGivenBack("0");
  const std::string text = paneText();
  EXPECT_NE(text.find(kMenuFirstLine), std::string::npos) << text;
  EXPECT_NE(text.find(kMenuSecondLine), std::string::npos) << text;
  const std::string events = trace();
  EXPECT_EQ(countOf(events, " key 39\n"), 2) << "the script's Space and the terminal's";
  EXPECT_EQ(countOf(events, " key B9\n"), 1);
  EXPECT_EQ(countOf(events, " key 01\n"), 1);
}

// The 256-colour palette without COLORTERM; P pauses, and Ctrl+C ends the program through its own
// path, paused or not.
TEST_F(TerminalUnderTmux, PaletteColoursPauseAndCtrlC) {
  const auto picture = pinnedPicture();
  ASSERT_FALSE(HasFailure());
  startShell(80, 24, "");
  startProgram(kPinnedArgs + " --output terminal");
  expectPaneShows(*picture, TerminalColours::palette256);

  sendKey("Space");
  std::string why;
  EXPECT_TRUE(eventually(
      [&] { return !showsPicture(screen(), *picture, TerminalColours::palette256, &why); }, 20s))
      << "the picture did not move on after Space";
  // P pauses the machine (the trace says so at once); Ctrl+C still ends the program.
  sendKey("p");
  EXPECT_TRUE(eventually([&] { return countOf(trace(), " pause\n") == 1; }, 20s))
      << "P did not pause the machine";
  sendKey("C-c");
  expectGivenBack("0");
  EXPECT_NE(paneText().find(kMenuSecondLine), std::string::npos) << paneText();
  const std::string events = trace();
  EXPECT_EQ(countOf(events, " key 01\n"), 1) << "Ctrl+C did not hold Esc";
  EXPECT_EQ(countOf(events, " key 2E\n"), 0) << "the c of Ctrl+C reached the program";
  EXPECT_EQ(countOf(events, " key 19\n"), 0) << "P reached the program";
}

// The script holds Space for ever, so the program waits for it to come up between effects and
// looks at no other key; SIGTERM still ends it through its own path (the machine lets go of every
// key before it holds Esc), and the terminal is given back.
TEST_F(TerminalUnderTmux, ASignalEndsAProgramWaitingForAKeyWithTheTerminalGivenBack) {
  const auto picture = pinnedPicture();
  ASSERT_FALSE(HasFailure());
  startShell(100, 30, "truecolor");
  startProgram(kPinnedArgs);
  expectPaneShows(*picture, TerminalColours::direct);
  const pid_t pid = programPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  expectGivenBack("0");
}

// A crash (here a fault signal from outside) gives the terminal back before the process dies.
TEST_F(TerminalUnderTmux, ACrashGivesTheTerminalBackFirst) {
  const auto picture = pinnedPicture();
  ASSERT_FALSE(HasFailure());
  startShell(100, 30, "truecolor");
  startProgram(kPinnedArgs);
  expectPaneShows(*picture, TerminalColours::direct);
  const pid_t pid = programPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGSEGV);
  expectGivenBack("");
  EXPECT_NE(printedStatus(), "0");
}

// Job control as full-screen programs have it: SIGTSTP from outside and Ctrl+Z typed give the
// shell its terminal back (normal screen, cursor shown, its own modes) with the machine standing
// still; fg takes the terminal again, draws the picture anew and the keys reach the program.
TEST_F(TerminalUnderTmux, StopsAndContinuesWithTheShellInBetween) {
  const auto picture = pinnedPicture();
  ASSERT_FALSE(HasFailure());
  startShell(100, 30, "truecolor");
  // Alone on its line: bash would run the rest of a list while the job is stopped.
  type(std::string(MODE13_BINARY) + " " + kPinnedArgs + " --trace trace.txt");
  expectPaneShows(*picture, TerminalColours::direct);
  const pid_t pid = programPid();
  ASSERT_GT(pid, 0);
  const auto stopped = [&] {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 2, 1, "T") == 0;
  };
  for (const std::string how : {"SIGTSTP", "Ctrl+Z"}) {
    SCOPED_TRACE(how);
    const int pausesBefore = countOf(trace(), " pause\n");
    if (how == "SIGTSTP") {
      ::kill(pid, SIGTSTP);
    } else {
      sendKey("C-z");
    }
    EXPECT_TRUE(eventually(stopped, 20s)) << "the process did not stop";
    EXPECT_TRUE(
        eventually([&] { return paneValue("#{alternate_on} #{cursor_flag}") == "0 1"; }, 10s))
        << "the alternate screen was not left, or the cursor not shown";
    EXPECT_EQ(countOf(trace(), " pause\n"), pausesBefore + 1) << "the machine did not stand still";
    // Each stop answers with its own words: the normal screen still shows the first answer when
    // the second stop gives it back, and the modes file would be read while stty is writing it.
    const std::string modes = "modes-stopped-by-" + how;
    type("stty -g > " + modes + "; echo \"stopped by " + how + " $((6 * 7))\"");
    EXPECT_TRUE(eventually(
        [&] { return paneText().find("stopped by " + how + " 42") != std::string::npos; }, 10s))
        << paneText();
    EXPECT_EQ(readFile(folder_ / modes), readFile(folder_ / "modes-before"));
    type("fg");
    EXPECT_TRUE(
        eventually([&] { return paneValue("#{alternate_on} #{cursor_flag}") == "1 0"; }, 10s))
        << "the terminal was not taken again";
    expectPaneShows(*picture, TerminalColours::direct);
  }
  // Raw again: Space reaches the program (and is not echoed), Esc ends it.
  sendKey("Space");
  std::string why;
  EXPECT_TRUE(eventually(
      [&] { return !showsPicture(screen(), *picture, TerminalColours::direct, &why); }, 20s))
      << "Space did not reach the program after fg";
  sendKey("Escape");
  EXPECT_TRUE(eventually([&] { return paneValue("#{alternate_on}") == "0"; }, 20s));
  type("echo \"exit status $?\"");
  expectGivenBack("0");
  const std::string events = trace();
  EXPECT_EQ(countOf(events, " key 01\n"), 1);
  EXPECT_EQ(countOf(events, " resume\n"), 2) << "the machine did not run on after each stop";
  EXPECT_EQ(countOf(events, " key 39\n"), 2) << "the script's Space and the terminal's";
}

// A run played in the pane under the (paced) machine clock and kept with --save-keys: steps, an
// arrow held across a step (tmux sends presses, the front end the releases), Space on to the
// balls while paused, and running on to the end. Headless from its log, it makes the same trace.
TEST_F(TerminalUnderTmux, ALiveRunKeptInItsInputLogRunsAgainHeadlessToTheSameTrace) {
  const std::string same = "2 --clock machine --seed 55 --start-paused --frames 200";
  startShell(100, 30, "truecolor");
  startProgram(same + " --save-keys keys.log");
  ASSERT_TRUE(eventually(
      [&] { return readFile(folder_ / "trace.txt").find(" pause\n") != std::string::npos; }, 20s))
      << paneText();
  for (const char* key : {".", "Right", ".", ".", "Space", "."}) {
    sendKey(key);
    std::this_thread::sleep_for(400ms);  // the arrow and Space are let go 150 ms after
  }
  sendKey("p");
  expectGivenBack("0");
  const std::string log = readFile(folder_ / "keys.log");
  for (const char* event :
       {":+right\n", ":-right\n", ":+space\n", ":-space\n", ":step\n", ":pause\n"}) {
    EXPECT_NE(log.find(event), std::string::npos) << event << " is not in\n" << log;
  }
  std::vector<std::string> replay = {MODE13_BINARY,
                                     "--output",
                                     "headless",
                                     "--keys",
                                     "@" + (folder_ / "keys.log").string(),
                                     "--trace",
                                     (folder_ / "replay.txt").string()};
  std::istringstream words(same);
  for (std::string word; words >> word;) replay.push_back(word);
  capture(replay, env_);
  const std::string live = readFile(folder_ / "trace.txt");
  EXPECT_NE(live.find(" key 4D\n"), std::string::npos);
  EXPECT_NE(live.find(" frame 200 "), std::string::npos);
  EXPECT_TRUE(readFile(folder_ / "replay.txt") == live) << "the replay's trace differs";
}

// In the pane, , steps back a frame; held (tmux repeats it and reports no release), it plays the
// run backwards until its repeats stop. Each frame gone back to is the forward frame, to its CRC.
TEST_F(TerminalUnderTmux, StepsBackAndRewindsToTheFramesItHad) {
  startShell(100, 30, "truecolor");
  startProgram("2 --clock machine --seed 9");
  ASSERT_TRUE(eventually([&] { return trace().find(" frame 200 ") != std::string::npos; }, 30s))
      << paneText();
  sendKey(",");
  ASSERT_TRUE(eventually([&] { return trace().find(" pause\n") != std::string::npos; }, 20s));
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 40; ++i) {
    sendKey(",");
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(1s);
  sendKey("C-c");
  expectGivenBack("0");

  std::map<std::string, std::string> forward;  // frame number to CRC, as they came forwards
  std::vector<std::pair<uint64_t, std::string>> backs;
  std::istringstream lines(trace());
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string seconds, event, frame, crc;
    fields >> seconds >> event >> frame >> crc;
    if (event == "frame" && !forward.count(frame)) forward[frame] = crc;
    if (event == "back") {
      backs.emplace_back(std::stoull(frame), crc);
      EXPECT_EQ(crc, forward[frame]) << "frame " << frame;
    }
  }
  // One step back, then a rewind on from the frame it left: frame after frame.
  ASSERT_GE(backs.size(), 10u);
  for (size_t i = 1; i < backs.size(); ++i) {
    EXPECT_TRUE(backs[i].first == backs[i - 1].first - 1 || i == 1) << i;
  }
}

// The log is written as the run goes: a SIGKILL leaves every input up to it, and the file reads.
TEST_F(TerminalUnderTmux, TheInputLogSurvivesSigkill) {
  startShell(100, 30, "truecolor");
  startProgram("2 --start-paused --save-keys keys.log");
  ASSERT_TRUE(eventually(
      [&] { return readFile(folder_ / "trace.txt").find(" pause\n") != std::string::npos; }, 20s))
      << paneText();
  for (const char* key : {".", "Right", ".", "."}) {
    sendKey(key);
    std::this_thread::sleep_for(300ms);
  }
  std::this_thread::sleep_for(1200ms);
  const pid_t pid = programPid();
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(eventually([&] { return !printedStatus().empty(); }, 20s)) << paneText();
  const std::string log = readFile(folder_ / "keys.log");
  std::vector<ScriptedKeys> events;
  std::string error;
  ASSERT_TRUE(parseKeyScriptFile(log, &events, &error)) << error << "\n" << log;
  int steps = 0;
  bool right = false;
  for (const ScriptedKeys& event : events) {
    ASSERT_TRUE(event.door.has_value());
    steps +=
        event.door->kind == DoorInput::Kind::control && event.door->control == MachineControl::step;
    right = right || event.door->bytes == std::vector<uint8_t>{0xE0, 0xCD};  // let go
  }
  EXPECT_EQ(steps, 3) << log;
  EXPECT_TRUE(right) << log;
}

}  // namespace
}  // namespace mode13::host
