// The input log through the launcher: a log read with --keys @FILE is handed in at the door and
// kept again by --save-keys as it was, line for line, and makes the same run as the equivalent
// run from the start; a file that cannot be read or written is refused before the run.
#include <iomanip>
#include <string>
#include <vector>

#include "launcher/launcher_harness.h"

namespace mode13::launcher_test {
namespace {

// The events of a log: its lines but the comments.
std::vector<std::string> events(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

TEST_F(Launcher, ALogIsKeptAgainAsItWasAndRunsAgainToTheSameTrace) {
  // Written by hand, so its times need not fall on the machine's polls: the first run takes each
  // input at the first poll at or after its time (and, paused, at once), and keeps them there.
  {
    std::ofstream out(file("hand.keys"));
    out << "# the tunnel: right held across a pause with a step, then Space\n"
        << "m0.500000000:+right\nm0.800000000:pause\np0.800000000:+up\n"
        << "p0.800000000:step\nm0.830000000:-up\nm0.830000000:pause\n"
        << "m1.200000000:-right\nm1.500000000:+space\nm1.600000000:-space\n";
  }
  const auto runWith = [&](const std::string& in, const std::string& out) {
    const std::vector<std::string> args = {"2",
                                           "--output",
                                           "headless",
                                           "--seed",
                                           "99",
                                           "--frames",
                                           "200",
                                           "--keys",
                                           "@" + file(in).string(),
                                           "--save-keys",
                                           file(out).string(),
                                           "--trace",
                                           file(out + ".trace").string()};
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  runWith("hand.keys", "first.keys");
  runWith("first.keys", "second.keys");
  const std::string first = readFile(file("first.keys"));
  EXPECT_EQ(first.rfind("# mode13 input log", 0), 0u) << first;
  std::vector<std::string> actions;
  for (const std::string& event : events(first)) actions.push_back(event.substr(event.find(':')));
  EXPECT_EQ(actions, (std::vector<std::string>{":+right", ":pause", ":+up", ":step", ":-up",
                                               ":pause", ":-right", ":+space", ":-space"}))
      << first;
  EXPECT_EQ(events(readFile(file("second.keys"))), events(first));

  const std::string trace = readFile(file("first.keys.trace"));
  EXPECT_NE(trace.find(" key 4D\n"), std::string::npos);
  EXPECT_NE(trace.find(" frame 200 "), std::string::npos);
  EXPECT_TRUE(readFile(file("second.keys.trace")) == trace);
}

// A log that does not fit the run still ends it headless: a pause before the frame of a hold
// could never reach the hold, and a log used up while the machine stands still leaves nothing
// that could resume it.
TEST_F(Launcher, ALogThatDoesNotFitTheRunStillEndsIt) {
  for (const char* keys :
       {"f3:hold,m0.001:pause", "m0.01:pause,f2:hold,p0:pause", "m5:pause,m0.1:step,m0.1:pause"}) {
    SCOPED_TRACE(keys);
    const Outcome r = run({"2", "--output", "headless", "--seed", "1", "--frames", "20", "--keys",
                           keys, "--timeout", "30"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

// Inputs of a log that the run ended before taking are said to be left, not dropped in silence.
TEST_F(Launcher, ALogLongerThanTheRunIsSaidNotToFit) {
  const struct {
    const char* keys;
    const char* err;
  } cases[] = {
      {"m0.5:+up,m0.6:-up,m3.0:+space,m3.1:-space",
       "mode13: warning: the log in --keys does not fit this run: it ended with 2 inputs of the "
       "log not taken\n"},
      {"m0.5:+up,m0.6:-up", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    const Outcome r =
        run({"2", "--output", "headless", "--seed", "1", "--frames", "50", "--keys", c.keys});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
  }
}

// --frames ends the run whatever a log crowds in: 2,000 presses and releases of Up a microsecond
// apart wait in the keyboard controller, each release for the program to see its press, and the
// Esc after frame 100 comes ahead of them.
TEST_F(Launcher, FramesEndsARunWhoseLogCrowdedInKeys) {
  {
    std::ofstream out(file("dense.keys"));
    for (int i = 0; i < 2000; ++i) {
      out << "m1." << std::setw(9) << std::setfill('0') << (i + 1) * 1000 << ':'
          << (i % 2 == 0 ? "+up" : "-up") << '\n';
    }
  }
  const Outcome r =
      run({"2", "--output", "headless", "--seed", "1", "--frames", "100", "--keys",
           "@" + file("dense.keys").string(), "--trace", file("dense.trace").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string trace = readFile(file("dense.trace"));
  EXPECT_NE(trace.find(" frame 100 "), std::string::npos);
  EXPECT_EQ(trace.find(" frame 101 "), std::string::npos);
}

}  // namespace
}  // namespace mode13::launcher_test
