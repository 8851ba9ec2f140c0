// F10 in a window under a virtual X server: a recording started and stopped by the key holds
// exactly the frames the window showed, a full disk or a missing module ends the run with status
// 4, and the files still being encoded when the run ends are finished (or, after a second signal,
// abandoned) as --record files are.
#include <sched.h>

#include "host/window/window_under_xvfb.h"

namespace mode13::host {
namespace {

// F10 starts and stops a recording into the current folder, the title says so, and the key never
// reaches the program; closing the window while recording finishes the file. Every recorded frame
// is a frame of the headless run, pixel for pixel (lossless FFV1, enlarged 4 x 4 as asked).
TEST_F(WindowUnderXvfb, F10RecordsWhatTheWindowShows) {
  const Window window =
      startWindow({"--scaling", "integer", "--record-format", "mkv", "--record-scale", "4"});
  ASSERT_NE(window, 0u);
  const auto waitForTitle = [&](bool recording) {
    return eventually([&] {
      return (title(window).find(" - recording mode13-") != std::string::npos) == recording;
    });
  };
  const auto pressF10 = [&] {
    sendKey(window, XK_F10, true);
    sendKey(window, XK_F10, false);
  };

  pressF10();
  ASSERT_TRUE(waitForTitle(true)) << "the title does not say it records: " << title(window);
  std::this_thread::sleep_for(2500ms);  // five frames at 2 a second
  pressF10();
  ASSERT_TRUE(waitForTitle(false)) << title(window);
  EXPECT_EQ(title(window), "mode13 (sharp)");
  pressF10();
  ASSERT_TRUE(waitForTitle(true));
  std::this_thread::sleep_for(1500ms);
  closeWindow(window);
  const auto status = waitForExit(programPid_, 30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
  EXPECT_EQ(readFile(tracePath()).find(" key 44\n"), std::string::npos) << "F10 reached port 60h";
  EXPECT_EQ(readFile(tracePath()).find(" key C4\n"), std::string::npos) << "F10 reached port 60h";

  // Every frame that the window presented, however long a loaded machine kept it open.
  int presented = 0;
  std::istringstream trace(readFile(tracePath()));
  for (std::string line; std::getline(trace, line);) {
    if (const size_t at = line.find(" frame "); at != std::string::npos) {
      presented = std::max(presented, std::atoi(line.c_str() + at + 7));
    }
  }
  ASSERT_GT(presented, 0) << readFile(tracePath());
  const std::map<int, RgbImage> frames = referenceFrames(presented);
  ASSERT_FALSE(HasFailure());

  std::vector<fs::path> recordings;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mode13-", 0) == 0 && entry.path().extension() == ".mkv") {
      recordings.push_back(entry.path());
      EXPECT_NE(readFile(folder_ / "window.err").find("mode13: recorded " + name),
                std::string::npos)
          << readFile(folder_ / "window.err");
    }
  }
  ASSERT_EQ(recordings.size(), 2u) << readFile(folder_ / "window.err");
  for (const fs::path& recording : recordings) {
    SCOPED_TRACE(recording.filename().string());
    int previous = 0;
    size_t unknown = 0;
    std::string error;
    const auto video =
        testing::decodeVideo(recording.string(), &error, [&](const testing::VideoFrame& frame) {
          int found = 0;
          for (const auto& [number, image] : frames) {
            testing::RgbPicture picture{image.width, image.height, image.rgb};
            if (number > previous && frame.picture == testing::enlarged(picture, 4)) {
              found = number;
              break;
            }
          }
          if (found == 0) ++unknown;
          previous = std::max(previous, found);
        });
    ASSERT_TRUE(video.has_value()) << error;
    EXPECT_GE(video->pts.size(), 2u);
    EXPECT_EQ(unknown, 0u) << "recorded frames that are no frame of the headless run, in order";
    // At 2 frames a second each frame lasts half a second, the last until the recording stopped.
    EXPECT_NEAR(video->durationSeconds, 0.5 * static_cast<double>(video->pts.size()), 0.6);
  }
}

// F10 while paused says at once what it will do, though the recording starts or stops only with
// the next frame: each press is shown as it comes, so two of them cancel out visibly, and the
// recording follows the presses once the machine goes on.
TEST_F(WindowUnderXvfb, F10WhilePausedIsShownAtOnce) {
  const Window window = startWindow({"--start-paused", "--record-format", "gif"});
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(eventually([&] { return title(window) == "mode13 (sharp, paused)"; }))
      << title(window);
  const std::string pending = " - recording from the next frame";
  const std::string recording = " - recording mode13-";
  const struct {
    KeySym key;
    std::string title;  // what it starts with
  } steps[] = {
      {XK_F10, "mode13 (sharp, paused)" + pending},
      {XK_F10, "mode13 (sharp, paused)"},
      {XK_F10, "mode13 (sharp, paused)" + pending},
      {XK_p, "mode13 (sharp)" + recording},
      {XK_p, "mode13 (sharp, paused)" + recording},
      {XK_F10, "mode13 (sharp, paused)"},
      {XK_p, "mode13 (sharp)"},
  };
  for (const auto& step : steps) {
    sendKey(window, step.key, true);
    sendKey(window, step.key, false);
    EXPECT_TRUE(eventually([&] { return title(window).rfind(step.title, 0) == 0; }, 5s))
        << "expected \"" << step.title << "\", the title is \"" << title(window) << '"';
    // Nothing else changes it meanwhile: what it shows is what the presses asked.
    std::this_thread::sleep_for(600ms);
    const std::string now = title(window);
    EXPECT_EQ(now.rfind(step.title, 0), 0u) << now;
    if (step.title.find(" - ") == std::string::npos) {
      EXPECT_EQ(now, step.title);
    }
  }
  closeWindow(window);
  const auto status = waitForExit(programPid_, 30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
  std::vector<fs::path> recordings;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    if (entry.path().extension() == ".gif") recordings.push_back(entry.path());
  }
  ASSERT_EQ(recordings.size(), 1u) << readFile(folder_ / "window.err");
  std::string error;
  const auto gif = testing::decodeGif(recordings[0].string(), &error);
  ASSERT_TRUE(gif.has_value()) << error;
  EXPECT_GE(gif->frames.size(), 1u);
}

// The window is closed while F10's file still has its queue to encode (the tunnel at 1000 frames a
// second, each in a millisecond of its own, far ahead of a lossless encoder at 8 x 8): a signal
// asks to finish and the launcher says so with the frames left; only a second one abandons the
// file, and names it.
TEST_F(WindowUnderXvfb, F10RecordingsAreFinishedAfterASignalAndOnlyASecondAbandonsThem) {
  for (const bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "a second signal" : "one signal");
    const Window window = startWindow(
        {"--fps", "1000", "--record-format", "mkv", "--record-scale", "8"}, MODE13_BINARY, "2");
    ASSERT_NE(window, 0u);
    sendKey(window, XK_F10, true);
    sendKey(window, XK_F10, false);
    ASSERT_TRUE(eventually([&] {
      return title(window).find(" - recording mode13-") != std::string::npos;
    })) << title(window);
    std::this_thread::sleep_for(2s);  // frames queue up: the encoder makes a few a second
    ::kill(programPid_, SIGTERM);
    const auto firstAt = Clock::now();
    ASSERT_TRUE(eventually([&] {
      return readFile(folder_ / "window.err").find("mode13: finishing 1 recording, ") !=
             std::string::npos;
    })) << readFile(folder_ / "window.err");
    // One that came together with the first (within 0.1 s) would count as the first.
    std::this_thread::sleep_until(firstAt + 150ms);
    if (abandon) ::kill(programPid_, SIGTERM);
    const auto status = waitForExit(programPid_, 60s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after the signals";
    const std::string err = readFile(folder_ / "window.err");
    EXPECT_EQ(*status, abandon ? 128 + SIGTERM : 0) << err;
    const bool named =
        err.find("mode13: abandoned by a second signal: 'mode13-") != std::string::npos;
    EXPECT_EQ(named, abandon) << err;
    EXPECT_EQ(err.find("mode13: recorded mode13-") != std::string::npos, !abandon) << err;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (entry.path().extension() == ".mkv") fs::remove(entry.path());
    }
  }
}

}  // namespace

// F10's recording fails: the title says so and why, and closing the window ends the run with
// status 4 and the failure on standard error, as with a --record file.
class F10Failure : public WindowUnderXvfb {
 protected:
  void expectFailure(Window window, const std::string& why, const std::string& said) {
    sendKey(window, XK_F10, true);
    sendKey(window, XK_F10, false);
    ASSERT_TRUE(eventually([&] {
      return title(window).find(" - recording failed: ") != std::string::npos;
    })) << title(window);
    EXPECT_NE(title(window).find(why), std::string::npos) << title(window);
    closeWindow(window);
    const auto status = waitForExit(programPid_, 30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
    EXPECT_EQ(*status, 4) << readFile(folder_ / "window.err");
    EXPECT_NE(readFile(folder_ / "window.err").find("mode13: recording failed: " + said),
              std::string::npos)
        << readFile(folder_ / "window.err");
  }
};

// The disk fills during the recording.
TEST_F(F10Failure, TheDiskFills) {
  // The program inherits a file size limit that an FFV1 frame or two exceed.
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const rlimit small{256 * 1024, unlimited.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Window window = startWindow({"--record-format", "mkv"});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  ASSERT_NE(window, 0u);
  expectFailure(window, "File too large", "cannot write '");
}

// The format's module cannot be found (a copy of the program with none beside it): no file is
// left behind.
TEST_F(F10Failure, ItsModuleIsMissing) {
  const fs::path alone = folder_ / "alone";
  fs::create_directories(alone);
  fs::copy_file(MODE13_BINARY, alone / "mode13");
  const Window window = startWindow({"--record-format", "webm"}, (alone / "mode13").string());
  ASSERT_NE(window, 0u);
  expectFailure(window, "mode13-video.so is missing", "cannot record '");
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_NE(entry.path().extension(), ".webm") << "left behind: " << entry.path();
  }
}

}  // namespace mode13::host
