// The launcher on a terminal that misbehaves, in a pseudo-terminal played by the test: one that
// stops reading (a stalled link) never keeps a signal from ending the process, one whose reply
// never ends never swallows the keys, and one of an absurd size is drawn within a bounded grid.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/pty_run.h"

namespace {

using mode13::testing::countOf;
using mode13::testing::readFile;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class MisbehavingTerminal : public mode13::testing::PtyTest {
 protected:
  // The launcher in the tunnel, under the machine clock, with its trace in the folder.
  void start(const std::vector<std::string>& more,
             const mode13::testing::PtyOptions& terminal = {}) {
    std::vector<std::string> args = {"2", "--clock", "machine", "--seed", "1", "--trace", trace()};
    args.insert(args.end(), more.begin(), more.end());
    PtyRun::start(MODE13_BINARY, args, {{"TERM", "xterm-256color"}}, terminal);
  }

  // The start-up questions end with the device attributes, answered with `answers`.
  void answer() override {
    if (!answered_ && output_.find("\x1b[c") != std::string::npos) {
      answered_ = true;
      if (!answers_.empty()) send(answers_);
    }
  }

  // Reads until the picture is drawn, in half blocks or sixels (and for a little longer).
  void readUntilDrawn() {
    const auto drawn = [&] {
      return output_.find("\xE2\x96\x80") != std::string::npos ||
             output_.find("\x1bP0;1;0q") != std::string::npos;
    };
    for (const auto deadline = Clock::now() + 20s; !drawn() && Clock::now() < deadline;) {
      read(100ms);
    }
    read(300ms);
  }

  std::string trace() const { return (folder_ / "trace.txt").string(); }

  std::string answers_ = "\x1b[?62;4c";
  bool answered_ = false;
};

// A terminal that answers, reads for a while and then takes nothing more, as a stalled SSH link
// does: the first signal ends the run through the program's own path, the terminal given back
// as far as it takes it and the exit text given up on; a second ends the process at once. Either
// way within seconds, and the terminal's modes are restored.
TEST_F(MisbehavingTerminal, ATerminalThatStopsReadingNeverHoldsTheWayOut) {
  struct Case {
    std::vector<int> signals;  // 0.3 s apart
    int status;
  };
  for (const Case& c :
       {Case{{SIGTERM}, 0}, Case{{SIGINT}, 0}, Case{{SIGTERM, SIGTERM}, 128 + SIGTERM}}) {
    SCOPED_TRACE(::testing::Message()
                 << c.signals.size() << " signals, the first " << strsignal(c.signals.front()));
    endRun();
    answered_ = false;
    start({});
    readUntilDrawn();
    ASSERT_TRUE(answered_);
    // From now on nothing is read: the launcher's writes fill the terminal and then wait.
    std::this_thread::sleep_for(2s);
    const auto firstAt = Clock::now();
    for (size_t i = 0; i < c.signals.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(300ms);
      ::kill(pid_, c.signals[i]);
    }
    const auto status = waitForExit(10s, false);
    ASSERT_TRUE(status.has_value()) << "the launcher did not end while the terminal read nothing";
    EXPECT_EQ(*status, c.status);
    EXPECT_LT(Clock::now() - firstAt, 5s);
    EXPECT_TRUE(modesGivenBack()) << "the terminal modes were not given back";
    if (c.status == 0) {
      EXPECT_NE(readFile(trace()).find(" exit 0\n"), std::string::npos);
    }
  }
}

// A reply that never ends (no ST after the kitty graphics answer's start) ends at the next escape
// sequence, or is given up on after a while: the keys after it reach the program, and Ctrl+C
// ends the run.
TEST_F(MisbehavingTerminal, AnUnterminatedReplyDoesNotSwallowTheKeys) {
  for (const char* answers : {"\x1b_Gi=31;\x1b[?62;c", "\x1b_Gi=31;"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(answers)));
    endRun();
    answered_ = false;
    answers_ = answers;
    start({"--keys", "f30:+space"});  // the tunnel ends and the shell waits for Space to be up
    readUntilDrawn();
    ASSERT_TRUE(answered_);
    read(1500ms);
    send(" ");
    read(1000ms);
    send("\x03");
    const auto status = waitForExit(20s);
    ASSERT_TRUE(status.has_value()) << "Ctrl+C did not end the run";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(modesGivenBack()) << "the terminal modes were not given back";
    // Space from the script, then the terminal's Space (its release made up), and Esc.
    const std::string trace = readFile(this->trace());
    EXPECT_EQ(countOf(trace, " key 39\n"), 2) << "the terminal's Space did not reach the program";
  }
}

// A terminal that says it has 65,535 x 65,535 cells (as `stty rows 65535 cols 65535` sets) is
// drawn within a bounded grid of cells, in bounded memory: the run ends normally and gives the
// terminal back.
TEST_F(MisbehavingTerminal, AnAbsurdSizeIsDrawnWithinABoundedGrid) {
  mode13::testing::PtyOptions absurd;
  absurd.columns = 65535;
  absurd.rows = 65535;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reserves far more address space than any limit would allow: its own limit on
  // one allocation stands in.
  const char* options = std::getenv("ASAN_OPTIONS");
  ::setenv("ASAN_OPTIONS",
           ((options != nullptr ? std::string(options) + ":" : "") + "max_allocation_size_mb=2048")
               .c_str(),
           1);
#else
  absurd.addressSpace = rlim_t{4} << 30;
#endif
  start({"--terminal-graphics", "blocks", "--frames", "5"}, absurd);
  const auto status = waitForExit(60s);
  ASSERT_TRUE(status.has_value()) << "the launcher did not end";
  EXPECT_EQ(*status, 0) << output_.substr(output_.size() - std::min<size_t>(output_.size(), 500));
  EXPECT_NE(output_.find("\xE2\x96\x80"), std::string::npos) << "no picture was drawn";
  EXPECT_TRUE(modesGivenBack()) << "the terminal modes were not given back";
  EXPECT_NE(readFile(trace()).find(" exit 0\n"), std::string::npos);
}

}  // namespace
