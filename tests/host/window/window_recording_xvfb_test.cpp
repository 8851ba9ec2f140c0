// F10 in a window under a virtual X server: a recording started and stopped by the key holds
// exactly the frames the window showed, a full disk ends the run with status 4, and the files still
// being encoded when the run ends are finished (or, after a second signal, abandoned) as --record
// files are.
#include "host/window/window_under_xvfb.h"

namespace mode13::host {
namespace {

// F10 starts and stops a recording into the current folder, the title says so, and the key never
// reaches the program; closing the window while recording finishes the file. Every recorded frame
// is a frame of the headless run, pixel for pixel (lossless FFV1, enlarged 4 x 4).
TEST_F(WindowUnderXvfb, F10RecordsWhatTheWindowShows) {
  const Window window = startWindow({"--scaling", "integer", "--record-format", "mkv"});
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

// The window is closed while F10's file still has its queue to encode (the program runs unpaced
// and far ahead of a lossless encoder at 4 x 4): a signal asks to finish and the launcher says so
// with the frames left; only a second one abandons the file, and names it.
TEST_F(WindowUnderXvfb, F10RecordingsAreFinishedAfterASignalAndOnlyASecondAbandonsThem) {
  for (const bool abandon : {false, true}) {
    SCOPED_TRACE(abandon ? "a second signal" : "one signal");
    const Window window =
        startWindow({"--fps", "0", "--record-format", "mkv", "--record-scale", "8"});
    ASSERT_NE(window, 0u);
    sendKey(window, XK_F10, true);
    sendKey(window, XK_F10, false);
    ASSERT_TRUE(eventually([&] {
      return title(window).find(" - recording mode13-") != std::string::npos;
    })) << title(window);
    std::this_thread::sleep_for(2s);  // frames queue up: the encoder makes a few a second
    ::kill(programPid_, SIGTERM);
    ASSERT_TRUE(eventually([&] {
      return readFile(folder_ / "window.err").find("mode13: finishing 1 recording, ") !=
             std::string::npos;
    })) << readFile(folder_ / "window.err");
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

// The disk fills during F10's recording: the title says that it failed and why, and the run ends
// with status 4, as with a --record file.
TEST_F(WindowUnderXvfb, F10WhenTheDiskFillsSaysSoAndEndsWithStatusFour) {
  // The program inherits a file size limit that an FFV1 frame or two exceed.
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const rlimit small{256 * 1024, unlimited.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Window window = startWindow({"--record-format", "mkv"});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  ASSERT_NE(window, 0u);
  sendKey(window, XK_F10, true);
  sendKey(window, XK_F10, false);
  ASSERT_TRUE(eventually([&] {
    return title(window).find(" - recording failed: ") != std::string::npos;
  })) << title(window);
  EXPECT_NE(title(window).find("File too large"), std::string::npos) << title(window);
  closeWindow(window);
  const auto status = waitForExit(programPid_, 30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 4) << readFile(folder_ / "window.err");
  EXPECT_NE(readFile(folder_ / "window.err").find("mode13: recording failed: cannot write '"),
            std::string::npos)
      << readFile(folder_ / "window.err");
}

}  // namespace mode13::host
