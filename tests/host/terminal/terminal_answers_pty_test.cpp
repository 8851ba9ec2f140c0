// How the launcher finds out what a terminal can show: in a pseudo-terminal played by the test,
// which answers the questions at start as a kitty graphics terminal, as a sixel one, as one with
// neither, or not at all. The launcher draws in the output that the answers allow, none of the
// answers reaches the program as keys, and on the way out a kitty image is deleted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/pty_run.h"

namespace {

using mode13::testing::countOf;
using mode13::testing::readFile;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Terminal {
  const char* name;
  const char* answers;    // to the device attributes query, after the others (null: silent)
  const char* drawnWith;  // what the launcher's picture starts with
};

const Terminal kTerminals[] = {
    {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;800;1200t\x1b[?62;c", "\x1b_Ga=T,f=100"},
    {"sixel", "\x1b[6;16;8t\x1b[?63;1;2;4;6;9;15;22c", "\x1bP0;1;0q\"1;1;"},
    {"neither", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?65;1;9c", "\xE2\x96\x80"},
    {"silent", nullptr, "\xE2\x96\x80"},
};

class TerminalAnswers : public ::testing::TestWithParam<Terminal>,
                        protected mode13::testing::PtyRun {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("mode13-answers-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    endRun();
    if (!HasFailure()) fs::remove_all(folder_);
  }

  void start(const std::vector<std::string>& args) {
    PtyRun::start(MODE13_BINARY, args, {{"TERM", "xterm-256color"}});
  }

  // Answers the device attributes query as the terminal does (the other questions come before
  // it, and are answered with it).
  void answer() override {
    if (!answered_ && output_.find("\x1b[c") != std::string::npos) {
      answered_ = true;
      questionsAt_ = Clock::now();
      if (GetParam().answers != nullptr) send(GetParam().answers);
    }
    if (drawnAt_ == Clock::time_point{} && output_.find(GetParam().drawnWith) != output_.npos) {
      drawnAt_ = Clock::now();
    }
  }

  fs::path folder_;
  bool answered_ = false;
  Clock::time_point questionsAt_{}, drawnAt_{};
};

TEST_P(TerminalAnswers, TheAnswersChooseTheOutputAndNeverReachTheProgram) {
  const Terminal& terminal = GetParam();
  const std::string tracePath = (folder_ / "trace.txt").string();
  start(
      {"2", "--clock", "machine", "--seed", "1234", "--keys", "f30:+space", "--trace", tracePath});
  for (const auto deadline = Clock::now() + 15s;
       drawnAt_ == Clock::time_point{} && Clock::now() < deadline;) {
    read(100ms);
  }
  ASSERT_TRUE(answered_) << "the launcher asked no device attributes";
  const size_t asked = output_.find("\x1b[c");
  EXPECT_LT(output_.find("\x1b[?1049h"), asked) << "questions asked before the alternate screen";
  EXPECT_LT(output_.find("\x1b_Gi=31,s=1,v=1,a=q"), asked) << "no kitty graphics query first";
  EXPECT_LT(output_.find("\x1b[16t"), asked) << "no question for the cell size first";
  ASSERT_NE(drawnAt_, Clock::time_point{}) << "the picture was not drawn as " << terminal.name;
  if (terminal.answers == nullptr) {
    EXPECT_GE(drawnAt_ - questionsAt_, 300ms) << "no wait for a terminal that does not answer";
  } else {
    // The wait ends with the device attributes, not the patience: well before it on any machine.
    EXPECT_LT(drawnAt_ - questionsAt_, 2s);
  }
  const bool kitty = std::string(terminal.name) == "kitty";
  const bool sixel = std::string(terminal.name) == "sixel";
  EXPECT_EQ(output_.find("\x1b_Ga=T") != std::string::npos, kitty);
  EXPECT_EQ(output_.find("\x1bP0;1;0q") != std::string::npos, sixel);
  if (kitty) {
    // 1200 x 800 pixels in cells of 10 x 20: 4:3 is 1066 x 800, 107 x 40 cells from column 7.
    EXPECT_NE(output_.find("\x1b[1;7H\x1b_Ga=T,f=100,t=d,q=2,C=1,i=1313,p=1,c=107,r=40,"),
              std::string::npos);
  }
  if (sixel) {
    // 960 x 640 pixels (TIOCGWINSZ has none) in cells of 8 x 16, the last row kept clear: 2x.
    EXPECT_NE(output_.find("\x1b[6;21H\x1bP0;1;0q\"1;1;640;480"), std::string::npos);
  }

  // The script holds Space after frame 30: the tunnel stops, and nothing new is drawn. The
  // terminal's Space then lets it go on.
  for (const auto deadline = Clock::now() + 20s; Clock::now() < deadline;) {
    const size_t before = output_.size();
    read(500ms);
    if (output_.size() == before) break;
  }
  send(" ");  // and Esc then ends the program
  read(800ms);
  send("\x1b");
  const auto status = waitForExit(20s);
  ASSERT_TRUE(status.has_value()) << "the launcher did not end after Esc";
  EXPECT_EQ(*status, 0);
  const size_t leave = output_.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  if (kitty) {
    EXPECT_LT(output_.rfind("\x1b_Ga=d,d=I,i=1313,q=2\x1b\\"), leave)
        << "the image was not deleted before the alternate screen was left";
  }
  // Space (pressed by the script, released when the program ended) and Esc: nothing else.
  const std::string trace = readFile(tracePath);
  EXPECT_EQ(countOf(trace, " key "), countOf(trace, " key 39\n") + countOf(trace, " key B9\n") +
                                         countOf(trace, " key 01\n") + countOf(trace, " key 81\n"))
      << trace;
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalAnswers, ::testing::ValuesIn(kTerminals),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
