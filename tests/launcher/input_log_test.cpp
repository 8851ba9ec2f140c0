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
       {"f3:hold,m0.001:pause", "m0.01:pause,f2:hold,p0.01:pause", "m5:pause,p5:step,m5.1:step"}) {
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

// The header is comment lines: what the log is, the command line (each argument quoted, its
// control characters escaped), and the options that decide the run, the seed it ran with and the
// scripted keys in one spelling.
TEST_F(Launcher, TheLogsHeaderNamesTheCommandLineAndTheOptionsOfItsRun) {
  const Outcome r =
      run({"2\tb", "--output", "headless", "--seed", "99", "--frames", "5", "--keys",
           "f3:up,0.50:+left,2s:-left", "--cpu", "386", "--save-keys", file("run.keys").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(file("run.keys")),
            "# mode13 input log: the inputs at the machine's door, at their machine time.\n"
            "# Run it again with the same options and --keys @FILE. This run: '2\\tb' '--output' "
            "'headless' '--seed' '99' '--frames' '5' '--keys' 'f3:up,0.50:+left,2s:-left' '--cpu' "
            "'386' '--save-keys' '" +
                file("run.keys").string() +
                "'\n"
                "# The run's options, which a replay must share: 2 --seed 99 --fps 70 --memory 600 "
                "--cpu 386 --video vga --clock machine --keys f3:up,0.5:+left,2:-left\n");
  // A run without --seed names the one it ran with.
  ASSERT_EQ(run({"--output", "headless", "--frames", "1", "--save-keys", file("run.keys").string()})
                .status,
            0);
  EXPECT_NE(readFile(file("run.keys")).find("share: 2 --seed "), std::string::npos);
}

// A log replayed under options that would make another run is refused, naming the first that
// differs; what only adds outputs or ends the run elsewhere replays it, and a run without --seed
// takes the log's. A log whose options line was taken out is held against nothing.
TEST_F(Launcher, AReplayIsHeldAgainstTheOptionsOfTheLogsRun) {
  {
    std::ofstream out(file("hand.keys"));
    out << "m0.500000000:+right\nm0.800000000:-right\n";
  }
  const std::vector<std::string> made = {"2",  "--output", "headless", "--seed",
                                         "99", "--keys",   "f20:up"};
  const auto withArgs = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  ASSERT_EQ(run(withArgs(made, {"--frames", "80", "--keys", "@" + file("hand.keys").string(),
                                "--save-keys", file("run.keys").string(), "--trace",
                                file("made.trace").string()}))
                .status,
            0);
  const std::string log = "@" + file("run.keys").string();
  const std::string lead = "mode13: --keys: '" + file("run.keys").string() + "' was made under ";
  const struct {
    std::vector<std::string> args;
    std::string refusal;  // after the lead; "" for a replay that runs
  } cases[] = {
      {withArgs(made, {"--frames", "80", "--trace", file("again.trace").string()}), ""},
      {{"--output", "headless", "--keys", "f20:up", "--frames", "80", "--trace",
        file("again.trace").string(), "2"},
       ""},
      {withArgs(made, {"--frames", "40", "--record", file("run.gif").string()}), ""},
      {{"4", "--output", "headless", "--seed", "99", "--keys", "f20:up"},
       "effect 2 and this run has effect 4"},
      {{"--output", "headless", "--seed", "1", "--keys", "f20:up"},
       "--seed 99 and this run has --seed 1"},
      {withArgs(made, {"--fps", "35"}), "--fps 70 and this run has --fps 35"},
      {{"2", "--output", "headless", "--seed", "99"},
       "--keys f20:up and this run has no scripted keys"},
      {withArgs(made, {"--keys", "f30:down"}),
       "--keys f20:up and this run has --keys f20:up,f30:down"},
      {withArgs(made, {"--memory", "500"}), "--memory 600 and this run has --memory 500"},
      {withArgs(made, {"--cpu", "386"}), "--cpu 486 and this run has --cpu 386"},
      {withArgs(made, {"--video", "ega"}), "--video vga and this run has --video ega"},
      {withArgs(made, {"--clock", "real"}), "--clock machine and this run has --clock real"},
      {withArgs(made, {"--start-paused"}), "no --start-paused and this run has --start-paused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome r = run(withArgs(c.args, {"--keys", log}));
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(lead + c.refusal +
                              ": it would make another run (the log's options: 2 "
                              "--seed 99 ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  EXPECT_TRUE(readFile(file("again.trace")) == readFile(file("made.trace")));

  // Without its options line the log replays under any options.
  std::string text = readFile(file("run.keys"));
  text.erase(text.find("# The run's"),
             text.find('\n', text.find("# The run's")) + 1 - text.find("# The run's"));
  {
    std::ofstream out(file("run.keys"));
    out << text;
  }
  EXPECT_EQ(
      run({"4", "--output", "headless", "--seed", "1", "--frames", "5", "--keys", log}).status, 0);
}

// A log's times never go back: a line whose time comes before the one above it is refused,
// naming the line, in a file and on the command line alike (a hold has no time of its own).
TEST_F(Launcher, ALogWhoseTimesGoBackIsRefusedNamingTheLine) {
  const struct {
    std::string log;
    std::string message;  // after "mode13: --keys: "
  } cases[] = {
      {"# cut and pasted\nm0.5:+up\nm0.7:-up\nm0.6:+down\n",
       "'FILE' line 4: key event 'm0.6:+down' comes before 'm0.7:-up', the input before it: the "
       "times of an input log never go back"},
      {"m0.5:pause\np0.5:step,p0.499999999:pause\n",
       "'FILE' line 2: key event 'p0.499999999:pause' comes before 'p0.5:step', the input before "
       "it: the times of an input log never go back"},
      {"m0.5:+up\nf20:hold\nm0.4:-up\n",
       "'FILE' line 3: key event 'm0.4:-up' comes before 'm0.5:+up', the input before it: the "
       "times of an input log never go back"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    {
      std::ofstream out(file("cut.keys"));
      out << c.log;
    }
    std::string message = c.message;
    message.replace(message.find("FILE"), 4, file("cut.keys").string());
    const Outcome r =
        run({"--output", "headless", "--frames", "20", "--keys", "@" + file("cut.keys").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mode13: --keys: " + message + "\n");
  }
  const Outcome r = run({"--output", "headless", "--frames", "20", "--keys", "m0.5:+up,m0.25:-up"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "mode13: --keys: key event 'm0.25:-up' comes before 'm0.5:+up', the input before it: "
            "the times of an input log never go back\n");
  // Equal times are the order of one moment, and a hold stands between times as it likes.
  EXPECT_EQ(run({"--output", "headless", "--frames", "20", "--keys",
                 "m0.5:pause,p0.5:step,m0.5:+up,f10:hold,m0.6:-up"})
                .status,
            0);
}

// --save-keys - is not standard error, as --trace - is: the log must be a file that a step back
// can cut. Refused, it leaves no file named -, which ./- names.
TEST_F(Launcher, TheInputLogIsAFileNotStandardError) {
  Outcome r = runInFolder({"--output", "headless", "--frames", "2", "--save-keys", "-"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      r.err,
      "mode13: --save-keys: '-' would be standard error, as for --trace, but the input log "
      "must be a file, which a step back cuts where the run forked (a file named - is ./-)\n");
  EXPECT_FALSE(fs::exists(file("-")));
  r = runInFolder({"--output", "headless", "--frames", "2", "--save-keys", "./-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(file("-")).rfind("# mode13 input log", 0), 0u);
}

// A key file larger than 64 MiB is refused by its size, before a byte of it is read; a stream
// that has no size is read no further than that, into no more memory. A line that does not parse
// is echoed only in part.
TEST_F(Launcher, AKeyFileTooLargeIsRefusedWithoutReadingIt) {
  {
    std::ofstream small(file("small.keys"));
    small << "m0.5:+up\n";
  }
  fs::resize_file(file("small.keys"), 200u << 20);  // sparse: 200 MB that cost no disk
  const Outcome nothingRead = run({"--output", "headless", "--keys", "@/dev/null", "--keys", "1:"});
  const struct {
    std::string path;
    long largestGrowthKb;
  } cases[] = {
      {file("small.keys").string(), 16 << 10},  // before: 128 MiB and more
      {"/dev/zero", 80 << 10},                  // before: 128 MiB and more
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome r = run({"--output", "headless", "--keys", "@" + c.path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mode13: --keys: cannot read '" + c.path + "': it is larger than 64 MiB\n");
    EXPECT_LT(r.peakKb, nothingRead.peakKb + c.largestGrowthKb);
  }

  // Cut at the end of a character: 'x' and 39 of the 2-byte e with acute accent make 79 bytes.
  std::string accents;
  for (int i = 0; i < 1000; ++i) accents += "\u00E9";
  for (const auto& [line, shown] : {std::pair{std::string(1u << 20, 'x'), std::string(80, 'x')},
                                    std::pair{"x" + accents, "x" + accents.substr(0, 78)}}) {
    {
      std::ofstream longLine(file("long.keys"));
      longLine << "m0.5:+up\n" << line << "\n";
    }
    const Outcome r = run({"--output", "headless", "--keys", "@" + file("long.keys").string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mode13: --keys: '" + file("long.keys").string() + "' line 2: key event '" +
                         shown + "'... is not AT:ACTION\n");
  }
}

}  // namespace
}  // namespace mode13::launcher_test
