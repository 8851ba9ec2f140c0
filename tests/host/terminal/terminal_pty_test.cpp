// The kitty keyboard protocol end to end: the launcher in a pseudo-terminal played by the test,
// which answers the protocol query as such a terminal does and reports presses and releases. The
// launcher turns the protocol on, takes releases only when reported, and on the way out (and for
// a stop) pops the protocol before it leaves the alternate screen and gives the terminal modes
// back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/pty_run.h"

namespace {

using mode13::testing::countOf;
using mode13::testing::readFile;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class KittyTerminal : public mode13::testing::PtyTest {
 protected:
  void start(const std::vector<std::string>& args) {
    PtyRun::start(MODE13_BINARY, args, {{"TERM", "xterm-kitty"}, {"COLORTERM", "truecolor"}});
  }

  // Each keyboard protocol query is answered with the flags in force: none at first, then
  // those taken.
  void answer() override {
    for (size_t at = output_.find("\x1b[?u", queryScan_); at != std::string::npos;
         at = output_.find("\x1b[?u", queryScan_)) {
      queryScan_ = at + 1;
      send(queries_++ == 0 ? "\x1b[?0u" : "\x1b[?" + std::to_string(flagsTaken_) + "u");
    }
  }

  // Reads for `duration`, then on until the launcher has asked for the keyboard protocol and for
  // the flags it took (a loaded machine may start it late), for at most 20 s more.
  void readUntilTaken(std::chrono::milliseconds duration) {
    read(duration);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (queries_ < 2 && Clock::now() < deadline) read(std::chrono::milliseconds(100));
  }

  size_t queryScan_ = 0;
  int queries_ = 0;
  int flagsTaken_ = 11;  // of the flags that the launcher pushes, those this terminal has
};

// Under the machine clock Space goes down after frame 30 and stays down: the program waits for it
// to come up, with nothing new to draw.
constexpr const char* kPinnedArgs[] = {"2",    "--clock", "machine",   "--seed",
                                       "1234", "--keys",  "f30:+space"};

TEST_F(KittyTerminal, ReportedPressesAndReleasesReachTheProgramAndTheProtocolIsPopped) {
  const std::string tracePath = (folder_ / "trace.txt").string();
  std::vector<std::string> args(std::begin(kPinnedArgs), std::end(kPinnedArgs));
  args.insert(args.end(), {"--trace", tracePath});
  start(args);
  readUntilTaken(1500ms);
  ASSERT_EQ(queries_, 2) << "the launcher did not ask for the keyboard protocol, then for the "
                            "flags it took";
  ASSERT_NE(output_.find("\x1b[>11u"), std::string::npos) << "the protocol was not turned on";
  EXPECT_LT(output_.find("\x1b[?1049h"), output_.find("\x1b[>11u"))
      << "the protocol must be pushed on the alternate screen, whose stack it is";
  read(300ms);  // the picture is drawn by now

  // A press of Space, and for far longer than the legacy release timeout no release: the program
  // still waits, so nothing new is drawn.
  send("\x1b[32u");
  EXPECT_EQ(read(800ms), 0u) << "a release was made up although the terminal reports them";
  // The reported release lets the program go on: the next effect draws.
  send("\x1b[32;1:3u");
  EXPECT_GT(read(800ms), 1000u);
  send("\x1b[27u");  // Esc, without the wait for an escape sequence
  const auto status = waitForExit(20s);
  ASSERT_TRUE(status.has_value()) << "the launcher did not end after Esc";
  EXPECT_EQ(*status, 0);

  const size_t pop = output_.rfind("\x1b[<u");
  const size_t leave = output_.rfind("\x1b[?1049l");
  ASSERT_NE(pop, std::string::npos) << "the keyboard protocol was not popped";
  ASSERT_NE(leave, std::string::npos) << "the alternate screen was not left";
  EXPECT_LT(pop, leave);
  EXPECT_LT(output_.rfind("\x1b[?25l"), output_.rfind("\x1b[?25h")) << "the cursor stays hidden";
  EXPECT_NE(output_.find("4:W\xC3\xA5v\xCE\xA3", leave), std::string::npos)
      << "no exit text after the terminal was given back";
  EXPECT_TRUE(modesGivenBack()) << "the terminal modes were not given back";

  const std::string trace = readFile(tracePath);
  EXPECT_EQ(countOf(trace, " key 39\n"), 2);
  EXPECT_EQ(countOf(trace, " key B9\n"), 1);
  EXPECT_EQ(countOf(trace, " key 01\n"), 1);
}

// Ctrl+Z as the protocol reports it: the protocol is popped before the alternate screen is left,
// and when the process goes on the screen is taken again and the protocol pushed again, so that
// releases are still reported. (Under the test, which is no shell, nothing stops the process:
// the SIGCONT is what a shell's fg would send.)
TEST_F(KittyTerminal, CtrlZPopsTheProtocolAndContinuingPushesItAgain) {
  const std::string tracePath = (folder_ / "trace.txt").string();
  std::vector<std::string> args(std::begin(kPinnedArgs), std::end(kPinnedArgs));
  args.insert(args.end(), {"--trace", tracePath});
  start(args);
  readUntilTaken(1500ms);
  ASSERT_EQ(queries_, 2);
  const size_t mark = output_.size();
  send("\x1b[122;5u");
  read(500ms);
  ::kill(pid_, SIGCONT);
  read(1000ms);
  const size_t pop = output_.find("\x1b[<u", mark);
  const size_t leave = output_.find("\x1b[?1049l", mark);
  const size_t enter = output_.find("\x1b[?1049h", mark);
  const size_t push = output_.find("\x1b[>11u", mark);
  ASSERT_NE(pop, std::string::npos) << "Ctrl+Z did not pop the keyboard protocol";
  ASSERT_NE(push, std::string::npos) << "the keyboard protocol was not pushed again";
  EXPECT_LT(pop, leave);
  EXPECT_LT(leave, enter);
  EXPECT_LT(enter, push);
  EXPECT_GT(output_.size() - push, 10000u) << "the picture was not drawn anew";

  // Releases are reported again: a press alone holds the program, the release lets it go on.
  send("\x1b[32u");
  EXPECT_EQ(read(800ms), 0u) << "a release was made up although the terminal reports them";
  send("\x1b[32;1:3u");
  EXPECT_GT(read(800ms), 1000u);
  send("\x1b[27u");
  const auto status = waitForExit(20s);
  ASSERT_TRUE(status.has_value()) << "the launcher did not end after Esc";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(modesGivenBack()) << "the terminal modes were not given back";
  const std::string trace = readFile(tracePath);
  EXPECT_GE(countOf(trace, " pause\n"), 1) << "the machine did not stand still for the stop";
  EXPECT_EQ(countOf(trace, " pause\n"), countOf(trace, " resume\n"));
  EXPECT_EQ(countOf(trace, " key 2C\n"), 0) << "the z of Ctrl+Z reached the program";
}

// A terminal that takes only the first flag reports no event types, and text keys as text: their
// releases are made up, as with any terminal.
TEST_F(KittyTerminal, WithoutEventTypesReleasesAreMadeUp) {
  flagsTaken_ = 1;
  const std::string tracePath = (folder_ / "trace.txt").string();
  std::vector<std::string> args(std::begin(kPinnedArgs), std::end(kPinnedArgs));
  args.insert(args.end(), {"--trace", tracePath});
  start(args);
  readUntilTaken(1800ms);
  ASSERT_EQ(queries_, 2);
  send(" ");
  EXPECT_GT(read(800ms), 1000u) << "Space was not let go without a reported release";
  send("\x1b[27u");
  const auto status = waitForExit(20s);
  ASSERT_TRUE(status.has_value()) << "the launcher did not end after Esc";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(countOf(readFile(tracePath), " key B9\n"), 1);
}

// Every signal whose default ends the process gives the terminal back first (the protocol popped,
// the alternate screen left, the modes restored), and still ends the process as that signal.
TEST_F(KittyTerminal, SignalsThatEndTheProcessGiveTheTerminalBack) {
  const rlimit noCore{0, 0};  // SIGQUIT would leave a core file
  ::setrlimit(RLIMIT_CORE, &noCore);
  for (int signal : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM}) {
    SCOPED_TRACE(strsignal(signal));
    endRun();
    queryScan_ = 0;
    queries_ = 0;
    std::vector<std::string> args(std::begin(kPinnedArgs), std::end(kPinnedArgs));
    start(args);
    readUntilTaken(1500ms);
    ASSERT_EQ(queries_, 2) << "the launcher did not take the terminal";
    ::kill(pid_, signal);
    const auto status = waitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "the launcher did not end";
    EXPECT_EQ(*status, 128 + signal);
    const size_t pop = output_.rfind("\x1b[<u");
    const size_t leave = output_.rfind("\x1b[?1049l");
    ASSERT_NE(pop, std::string::npos) << "the keyboard protocol was not popped";
    ASSERT_NE(leave, std::string::npos) << "the alternate screen was not left";
    EXPECT_LT(pop, leave);
    EXPECT_TRUE(modesGivenBack()) << "the terminal modes were not given back";
  }
}

}  // namespace
