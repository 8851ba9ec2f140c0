// The real program in a window on a virtual X server: the window shows the headless picture of the
// same frame, and keys pressed in the window reach the program, which then leaves through its own
// path with the exit text.
#include "host/window/window_under_xvfb.h"

namespace mode13::host {
namespace {

// The 640x480 window of integer scaling at scale 2 holds the picture at 2x from row 40, black
// bars above and below. Returns the 320x200 picture, or nothing when the window shows otherwise.
std::optional<RgbImage> pictureInWindow(const RgbImage& window) {
  if (window.width != 640 || window.height != 480) return std::nullopt;
  RgbImage picture;
  picture.width = 320;
  picture.height = 200;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inPicture = y >= 40 && y < 440;
      const uint32_t expected = inPicture ? window.at(x & ~1, 40 + ((y - 40) & ~1)) : 0;
      if (window.at(x, y) != expected) return std::nullopt;  // bars black, 2x2 blocks whole
    }
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t colour = window.at(2 * x, 40 + 2 * y);
      picture.rgb.push_back(static_cast<uint8_t>(colour >> 16));
      picture.rgb.push_back(static_cast<uint8_t>(colour >> 8));
      picture.rgb.push_back(static_cast<uint8_t>(colour));
    }
  }
  return picture;
}

// Integer scaling at scale 2: the 640x480 window holds each pixel as a 2x2 block, exactly the
// headless picture's colour.
TEST_F(WindowUnderXvfb, ShowsTheHeadlessPictureOfTheSameFrameAndTakesKeys) {
  const std::map<int, RgbImage> frames = referenceFrames();
  ASSERT_FALSE(HasFailure());
  const Window window = startWindow({"--scaling", "integer"});
  ASSERT_NE(window, 0u);
  const std::set<int> seen = watchFrames(window, [&](const RgbImage& shot) {
    const auto picture = pictureInWindow(shot);
    for (const auto& [number, image] : frames) {
      if (picture && image == *picture) return number;
    }
    return 0;
  });
  ASSERT_FALSE(HasFailure());

  // The window's hotkeys: Alt+Enter twice (fullscreen and back) with Alt let go first, then F12,
  // which writes the picture on the screen into the current folder. Only Alt reaches the program.
  for (int toggle = 0; toggle < 2; ++toggle) {
    sendKey(window, XK_Alt_L, true);
    sendKey(window, XK_Return, true);
    sendKey(window, XK_Alt_L, false);
    sendKey(window, XK_Return, false);
    std::this_thread::sleep_for(300ms);
  }
  sendKey(window, XK_F12, true);
  sendKey(window, XK_F12, false);
  std::this_thread::sleep_for(700ms);

  // At 2 frames a second the program looks at the keys about twice a second, so each is held
  // for longer than that. Space moves on from the wave; Esc goes down before Space comes up, so
  // whatever effect comes next starts with Esc held and quits at once.
  sendKey(window, XK_space, true);
  std::this_thread::sleep_for(1500ms);
  sendKey(window, XK_Escape, true);
  std::this_thread::sleep_for(200ms);
  sendKey(window, XK_space, false);
  const auto status = waitForExit(programPid_, 30s);
  sendKey(window, XK_Escape, false);
  ASSERT_TRUE(status.has_value()) << "the program did not end after Space and Esc";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
  const std::string text = readFile(folder_ / "window.out");
  EXPECT_NE(text.find("1:CubΣ   2:TünnΣl\n3:SphΣrΣ 4:WåvΣ"), std::string::npos) << text;

  const std::string events = readFile(tracePath());
  EXPECT_NE(events.find(" key 39\n"), std::string::npos) << "Space did not reach port 60h";
  EXPECT_NE(events.find(" key B9\n"), std::string::npos) << "Space's release did not arrive";
  EXPECT_NE(events.find(" key 01\n"), std::string::npos) << "Esc did not reach port 60h";
  for (int frame : seen) {
    EXPECT_NE(events.find(" frame " + std::to_string(frame) + " "), std::string::npos) << frame;
  }
  EXPECT_NE(events.find(" key 38\n"), std::string::npos) << "Alt is the program's";
  for (const char* hotkey :
       {" key 1C\n", " key 9C\n", " key 57\n", " key D7\n", " key 58\n", " key D8\n"}) {
    EXPECT_EQ(events.find(hotkey), std::string::npos) << "a hotkey reached port 60h:" << hotkey;
  }

  std::vector<fs::path> screenshots;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mode13-", 0) == 0 && entry.path().extension() == ".png") {
      screenshots.push_back(entry.path());
    }
  }
  ASSERT_EQ(screenshots.size(), 1u) << "F12 wrote no screenshot, or more than one";
  const auto shot = readPng(screenshots[0]);
  ASSERT_TRUE(shot.has_value());
  bool isAFrame = false;
  for (const auto& [number, image] : frames) isAFrame = isAFrame || image == *shot;
  EXPECT_TRUE(isAFrame) << "the screenshot is not a frame of the headless run";
}

// Sharp scaling, the default, fills the 4:3 window: the frame enlarged 2x and smoothed from 400
// to 480 rows. Closing the window ends the program through its own path.
TEST_F(WindowUnderXvfb, SharpScalingShowsTheFrameSmoothedToFourByThree) {
  std::map<int, std::vector<uint32_t>> expected;
  for (const auto& [number, image] : referenceFrames()) {
    std::vector<uint32_t> colours;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) colours.push_back(0xFF000000u | image.at(x, y));
    }
    expected[number] = sharpOracle(colours, 640, 480);
  }
  ASSERT_FALSE(HasFailure());
  const Window window = startWindow({});
  ASSERT_NE(window, 0u);
  watchFrames(window, [&](const RgbImage& shot) {
    if (shot.width != 640 || shot.height != 480) return 0;
    std::vector<uint32_t> shown;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) shown.push_back(0xFF000000u | shot.at(x, y));
    }
    for (const auto& [number, picture] : expected) {
      if (largestChannelDifference(shown, 640, picture, 640) <= kSharpTolerance) return number;
    }
    return 0;
  });
  ASSERT_FALSE(HasFailure());

  closeWindow(window);
  const auto status = waitForExit(programPid_, 30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
  EXPECT_NE(readFile(folder_ / "window.out").find("4:WåvΣ"), std::string::npos);
  // The close reached the program as Esc held down.
  EXPECT_NE(readFile(tracePath()).find(" key 01\n"), std::string::npos);
}

// The display going away mid-run, whether the window's connection is cut from outside (as xkill
// does) or the X server itself ends: the program leaves through its own path as for a closed
// window, the exit text is printed, and the status says that the display was lost.
TEST_F(WindowUnderXvfb, LosingTheDisplayEndsTheProgramThroughItsOwnPath) {
  // The process ends with _Exit once its display is gone, so no leak check runs: the slow
  // unwinding that whole leak stacks need would only slow the window's start.
  wholeLeakStacks_ = false;
  for (const bool serverEnds : {false, true}) {
    SCOPED_TRACE(serverEnds ? "the X server ends" : "the window's client is killed");
    const Window window = startWindow({});
    ASSERT_NE(window, 0u);
    // The window watches for a lost display once it draws: before that (a slow renderer start
    // under the sanitizers) a loss is a failure to open the window, not this case.
    const auto drawnBy = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const std::optional<RgbImage> shot = grab(window);
      if (shot && !allBlack(*shot)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), drawnBy) << "the window never drew a picture";
      std::this_thread::sleep_for(20ms);
    }
    if (serverEnds) {
      XCloseDisplay(display_);  // the test's own connection, before the server takes it along
      display_ = nullptr;
      stopXvfb(xvfb_, SIGKILL);
    } else {
      XKillClient(display_, window);
      XSync(display_, False);
    }
    const auto status = waitForExit(programPid_, 30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end when its display was lost";
    EXPECT_EQ(*status, 5) << readFile(folder_ / "window.err");
    EXPECT_NE(readFile(folder_ / "window.out").find("4:WåvΣ\n"), std::string::npos);
    EXPECT_EQ(readFile(folder_ / "window.err"),
              "mode13: the display was lost; the program was ended as for a closed window\n");
    const std::string events = readFile(tracePath());
    EXPECT_NE(events.find(" key 01\n"), std::string::npos) << "Esc was not held";
    EXPECT_EQ(events.substr(events.rfind(' ', events.size() - 4)), " exit 0\n");
  }
}

// Pause and P stop the machine where it is: the picture stays and the title says so, and "."
// goes on by exactly one presented frame. None of these keys reaches the program, and the real
// clock stood still through every pause.
TEST_F(WindowUnderXvfb, PauseStandsStillAndStepGoesOnByOneFrame) {
  const std::map<int, RgbImage> frames = referenceFrames();
  ASSERT_FALSE(HasFailure());
  const Window window = startWindow({"--scaling", "integer", "--fps", "10", "--start-paused"});
  ASSERT_NE(window, 0u);
  const auto shown = [&]() -> std::optional<RgbImage> {
    const auto shot = grab(window);
    return shot ? pictureInWindow(*shot) : std::nullopt;
  };
  const auto showsFrame = [&](int frame) {
    const auto picture = shown();
    return picture && *picture == frames.at(frame);
  };
  const auto tap = [&](KeySym key) {
    sendKey(window, key, true);
    sendKey(window, key, false);
  };

  EXPECT_TRUE(eventually([&] {
    return title(window) == "mode13 (sharp, paused)" && showsFrame(1);
  })) << "--start-paused did not stand still at the first frame";
  std::this_thread::sleep_for(600ms);  // six frames' time at 10 a second
  EXPECT_TRUE(showsFrame(1));
  for (const int next : {2, 3}) {
    tap(XK_period);
    EXPECT_TRUE(eventually([&] { return showsFrame(next); })) << "no step to frame " << next;
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(showsFrame(next)) << "a step went on past frame " << next;
    EXPECT_EQ(title(window), "mode13 (sharp, paused)");
  }
  ASSERT_FALSE(HasFailure());

  tap(XK_p);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13 (sharp)" && !showsFrame(3); }))
      << "P did not let the machine run on";
  tap(XK_Pause);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13 (sharp, paused)"; }));
  std::this_thread::sleep_for(200ms);
  const auto stood = shown();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(stood && shown() == stood) << "the picture moved while paused";
  tap(XK_Pause);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13 (sharp)"; }));

  sendKey(window, XK_Escape, true);
  const auto status = waitForExit(programPid_, 30s);
  sendKey(window, XK_Escape, false);
  ASSERT_TRUE(status.has_value()) << "the program did not end after Esc";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");

  // The trace: the frames around each pause, and the clock standing still from each pause to
  // the step or resume that ended it.
  std::istringstream lines(readFile(tracePath()));
  std::vector<std::string> controls;
  std::string pausedAt;
  for (std::string line; std::getline(lines, line);) {
    const std::string time = line.substr(0, line.find(' '));
    const std::string event = line.substr(line.find(' ') + 1);
    if (event.rfind("key ", 0) == 0) {
      for (const char* hotkey : {"19", "99", "34", "B4", "E1"}) {
        EXPECT_NE(event, std::string("key ") + hotkey) << "a pause or step key reached port 60h";
      }
    }
    if (event == "pause") pausedAt = time;
    if (event == "step" || event == "resume") {
      EXPECT_EQ(time, pausedAt) << "the clock went on while paused";
    }
    const std::string frame = event.substr(0, event.rfind(' '));
    if (event == "pause" || event == "step" || event == "resume") controls.push_back(event);
    if (frame == "frame 1" || frame == "frame 2" || frame == "frame 3") controls.push_back(frame);
  }
  EXPECT_EQ(controls,
            (std::vector<std::string>{"frame 1", "pause", "step", "frame 2", "pause", "step",
                                      "frame 3", "pause", "resume", "pause", "resume"}));
}

// A run played in the window under the machine clock and kept with --save-keys: an arrow held
// in the tunnel across steps, Space on to the balls while paused, pause and step, then running
// on to the end. Run again headless from the log with the same options, it gives the same trace,
// byte for byte. A step back under the real clock says in the title why it cannot.
TEST_F(WindowUnderXvfb, ALiveRunKeptInItsInputLogRunsAgainHeadlessToTheSameTrace) {
  const std::string log = (folder_ / "keys.log").string();
  const std::vector<std::string> same = {"2",  "--clock",        "machine",  "--seed",
                                         "77", "--start-paused", "--frames", "300"};
  std::vector<std::string> args = {MODE13_BINARY, "--output",  "window",      "--scale", "1",
                                   "--trace",     tracePath(), "--save-keys", log};
  args.insert(args.end(), same.begin(), same.end());
  programPid_ =
      spawn(args, {"DISPLAY=" + displayName_, "SDL_VIDEODRIVER=x11", leakCheckForAWindow()},
            folder_ / "window.out", folder_ / "window.err");
  const Window window = findWindow(20s);
  ASSERT_NE(window, 0u) << readFile(folder_ / "window.err");
  ASSERT_TRUE(eventually([&] { return title(window) == "mode13 (sharp, paused)"; }));
  const auto tap = [&](KeySym key) {
    sendKey(window, key, true);
    sendKey(window, key, false);
    std::this_thread::sleep_for(150ms);
  };
  tap(XK_period);
  sendKey(window, XK_Right, true);
  for (int i = 0; i < 3; ++i) tap(XK_period);
  sendKey(window, XK_Right, false);
  tap(XK_period);
  sendKey(window, XK_space, true);
  tap(XK_period);  // the tunnel ends; the shell waits for Space to be up
  sendKey(window, XK_space, false);
  std::this_thread::sleep_for(300ms);
  // What came so far is on disk while the run goes on.
  EXPECT_NE(readFile(log).find(":+right\n"), std::string::npos) << readFile(log);
  tap(XK_p);
  const auto status = waitForExit(programPid_, 60s);
  ASSERT_TRUE(status.has_value()) << "the run did not end after its frames";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");

  const std::string logText = readFile(log);
  for (const char* event :
       {":+right\n", ":-right\n", ":+space\n", ":-space\n", ":step\n", ":pause\n"}) {
    EXPECT_NE(logText.find(event), std::string::npos) << event << " is not in\n" << logText;
  }
  const std::string replayTrace = (folder_ / "replay.trace").string();
  std::vector<std::string> replay = {MODE13_BINARY, "--output", "headless", "--keys",
                                     "@" + log,     "--trace",  replayTrace};
  replay.insert(replay.end(), same.begin(), same.end());
  const pid_t pid = spawn(replay, {}, folder_ / "replay.out", folder_ / "replay.err");
  EXPECT_EQ(waitForExit(pid, 60s), 0) << readFile(folder_ / "replay.err");
  const std::string live = readFile(tracePath());
  EXPECT_NE(live.find(" key 4D\n"), std::string::npos);
  EXPECT_NE(live.find(" frame 300 "), std::string::npos);
  EXPECT_TRUE(live == readFile(replayTrace)) << "the replay's trace differs from the window's";
}

// , steps back by running the run again: the window shows the frame before, paused, and . steps
// on into the same frames. Under the real clock, , says in the title why it cannot.
TEST_F(WindowUnderXvfb, StepBackShowsTheFrameBeforeAndStepsOnIntoTheSameFrames) {
  const std::map<int, RgbImage> frames = referenceFrames();
  ASSERT_FALSE(HasFailure());
  const Window window =
      startWindow({"--scaling", "integer", "--fps", "10", "--start-paused", "--clock", "machine"});
  ASSERT_NE(window, 0u);
  const auto showsFrame = [&](int frame) {
    const auto shot = grab(window);
    const auto picture = shot ? pictureInWindow(*shot) : std::nullopt;
    return picture && *picture == frames.at(frame);
  };
  const auto tap = [&](KeySym key) {
    sendKey(window, key, true);
    sendKey(window, key, false);
  };
  ASSERT_TRUE(
      eventually([&] { return title(window) == "mode13 (sharp, paused)" && showsFrame(1); }));
  for (const auto& [key, frame] : std::vector<std::pair<KeySym, int>>{{XK_period, 2},
                                                                      {XK_period, 3},
                                                                      {XK_period, 4},
                                                                      {XK_comma, 3},
                                                                      {XK_comma, 2},
                                                                      {XK_period, 3},
                                                                      {XK_period, 4},
                                                                      {XK_period, 5}}) {
    tap(key);
    EXPECT_TRUE(eventually([&] { return showsFrame(frame); }))
        << (key == XK_comma ? ", " : ". ") << "did not lead to frame " << frame;
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(showsFrame(frame)) << "the picture moved on from frame " << frame;
    EXPECT_EQ(title(window), "mode13 (sharp, paused)");
  }
  closeWindow(window);
  EXPECT_EQ(waitForExit(programPid_, 30s), 0) << readFile(folder_ / "window.err");
}

// The lines of the trace with this event, as its fields after the time ("frame 12 ABCD0123" for
// "frame").
std::vector<std::vector<std::string>> traceEvents(const std::string& trace,
                                                  const std::string& name) {
  std::vector<std::vector<std::string>> events;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string seconds, event;
    fields >> seconds >> event;
    if (event != name) continue;
    std::vector<std::string> rest{event};
    for (std::string field; fields >> field;) rest.push_back(field);
    events.push_back(rest);
  }
  return events;
}

// Held after frame 400 of the tunnel at 70 frames a second, , plays the run backwards: every
// frame in turn, each the forward frame to its CRC, the window showing them as it refreshes; let
// go, the run stands there, and . steps on into the frames it had.
TEST_F(WindowUnderXvfb, AHeldStepBackRewindsFrameByFrameAndStandsWhereLetGo) {
  const Window window = startWindow(
      {"--fps", "70", "--scale", "1", "--seed", "1", "--trace-display", "--timeout", "120"},
      MODE13_BINARY, "2");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(
      eventually([&] { return readFile(tracePath()).find(" frame 400 ") != std::string::npos; }));
  // A held key as the X server repeats it: presses, a release at the end.
  const auto until = Clock::now() + 2s;
  while (Clock::now() < until) {
    sendKey(window, XK_comma, true);
    std::this_thread::sleep_for(30ms);
  }
  sendKey(window, XK_comma, false);
  ASSERT_TRUE(eventually([&] { return title(window) == "mode13 (sharp, paused)"; }));
  std::this_thread::sleep_for(500ms);
  const std::string stood = readFile(tracePath());
  const auto backs = traceEvents(stood, "back");
  ASSERT_GE(backs.size(), 10u) << "held for 2 s, , went back " << backs.size() << " frames";

  std::map<uint64_t, std::string> forward;
  for (const auto& frame : traceEvents(stood, "frame")) forward[std::stoull(frame[1])] = frame[2];
  const uint64_t first = std::stoull(backs.front()[1]);
  for (size_t i = 0; i < backs.size(); ++i) {
    SCOPED_TRACE(i);
    const uint64_t frame = std::stoull(backs[i][1]);
    EXPECT_EQ(frame, first - i);
    EXPECT_EQ(backs[i][2], forward[frame]);
  }
  // The window showed them in that order: refreshes after the first step back never go forwards.
  const size_t rewindBegan = stood.find(" back ");
  uint64_t previous = UINT64_MAX;
  for (const auto& refresh : traceEvents(stood.substr(rewindBegan), "refresh")) {
    const uint64_t frame = std::stoull(refresh[3]);
    EXPECT_LE(frame, previous);
    previous = frame;
  }

  // Let go, it stands; . steps on into the frames that came after.
  const uint64_t last = std::stoull(backs.back()[1]);
  for (uint64_t step = 1; step <= 2; ++step) {
    sendKey(window, XK_period, true);
    sendKey(window, XK_period, false);
    const std::string wanted = " frame " + std::to_string(last + step) + " " + forward[last + step];
    ASSERT_TRUE(eventually([&] {
      const std::string trace = readFile(tracePath());
      return trace.find(wanted, rewindBegan) != std::string::npos;
    })) << "no"
        << wanted << " after the rewind";
  }
  EXPECT_EQ(traceEvents(readFile(tracePath()), "back").size(), backs.size());
  closeWindow(window);
  EXPECT_EQ(waitForExit(programPid_, 30s), 0) << readFile(folder_ / "window.err");
}

TEST_F(WindowUnderXvfb, StepBackUnderTheRealClockSaysWhyInTheTitle) {
  const Window window = startWindow({"--clock", "real"});
  ASSERT_NE(window, 0u);
  sendKey(window, XK_comma, true);
  sendKey(window, XK_comma, false);
  EXPECT_TRUE(eventually([&] {
    return title(window).find("--clock machine") != std::string::npos;
  })) << title(window);
  closeWindow(window);
  EXPECT_EQ(waitForExit(programPid_, 30s), 0) << readFile(folder_ / "window.err");
}

// Smooth motion at a frame rate below the VGA's: each frame is held for whole refreshes (at
// Xvfb's 60 Hz, 30 frames a second for two each), and the run ends when its window is closed or
// on a signal, through the program's own path; its input log, run again headless, gives the same
// frames.
TEST_F(WindowUnderXvfb, SmoothMotionBelowSeventyFramesASecondHoldsEachFrameAndEnds) {
  struct Case {
    const char* fps;
    const char* display;  // what the trace says of the refreshes
    bool signalled;       // ended by SIGTERM, else by closing the window
  };
  for (const Case c :
       {Case{"30", "2 refreshes a frame", false}, Case{"69", "1 refresh a frame", false},
        Case{"10", "6 refreshes a frame", true}}) {
    SCOPED_TRACE(std::string("--fps ") + c.fps);
    const std::string log = (folder_ / "keys.log").string();
    const std::vector<std::string> same = {"--seed", "1", "--motion", "smooth", "--fps", c.fps};
    std::vector<std::string> options = {"--trace-display", "--save-keys", log};
    options.insert(options.end(), same.begin(), same.end());
    const Window window = startWindow(options);
    ASSERT_NE(window, 0u);
    // Under way at the refreshes: the display's rate is traced, and frames go by.
    ASSERT_TRUE(eventually([&] {
      const std::string trace = readFile(tracePath());
      return trace.find(" display ") != std::string::npos &&
             trace.find(" frame 12 ") != std::string::npos;
    })) << readFile(tracePath()).substr(0, 2000);
    if (c.signalled) {
      ::kill(programPid_, SIGTERM);
    } else {
      closeWindow(window);
    }
    const auto status = waitForExit(programPid_, 30s);
    ASSERT_TRUE(status.has_value()) << "the run did not end";
    EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
    std::istringstream lines(readFile(tracePath()));
    std::string machineEvents;
    std::string display;
    for (std::string line; std::getline(lines, line);) {
      const std::string event = line.substr(line.find(' ') + 1);
      if (event.rfind("display ", 0) == 0) display = event;
      if (event.rfind("display ", 0) != 0 && event.rfind("refresh ", 0) != 0) {
        machineEvents += line + "\n";
      }
    }
    EXPECT_NE(display.find(c.display), std::string::npos) << display;
    EXPECT_NE(machineEvents.find(" exit 0\n"), std::string::npos) << "the trace was cut";
    const std::string replayTrace = (folder_ / "replay.trace").string();
    std::vector<std::string> replay = {MODE13_BINARY, "4",       "--output", "headless",
                                       "--keys",      "@" + log, "--trace",  replayTrace};
    replay.insert(replay.end(), same.begin(), same.end());
    const pid_t pid = spawn(replay, {}, folder_ / "replay.out", folder_ / "replay.err");
    ASSERT_EQ(waitForExit(pid, 60s), 0) << readFile(folder_ / "replay.err");
    EXPECT_TRUE(machineEvents == readFile(replayTrace)) << "the window's run differs from headless";
  }
}

}  // namespace

}  // namespace mode13::host
