// Recordings of real runs through the launcher, decoded back with the same libraries and compared
// with PNG screenshots of the same frames: GIF, WebP, APNG and FFV1 exact, H.264 and VP9 above a
// measured quality floor; timestamps against the machine clock (failures: recording_failure_test).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/record/decoded.h"
#include "host/record/launch.h"

namespace mode13::host::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Measured on this run (the figures are printed): H.264 46 dB on average and 41.2 dB at the
// lowest, VP9 42 dB and 39.0 dB, at 1280 x 800. The floors leave 2 dB for other builds of the
// encoders.
constexpr double kH264PsnrFloor = 39.0;
constexpr double kVp9PsnrFloor = 37.0;

// One VGA frame, 1796 / 125875 s, in seconds.
constexpr double kFrameSeconds = 1796.0 / 125875.0;

double centiseconds(int64_t cs) {
  return static_cast<double>(cs) / 100.0;
}

// The machine time of every presented frame and of the program's exit, from the trace.
struct RunTimes {
  std::map<uint64_t, double> frames;
  double exit = 0;
};

RunTimes readTrace(const fs::path& path) {
  RunTimes times;
  std::istringstream lines(readText(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    double seconds = 0;
    std::string event;
    fields >> seconds >> event;
    if (event == "frame") {
      uint64_t number = 0;
      fields >> number;
      times.frames[number] = seconds;
    } else if (event == "exit") {
      times.exit = seconds;
    }
  }
  return times;
}

// ---- One run recorded in every format at once

// The tunnel, Space held for most of a second (no frames while the shell waits for its release,
// so the recordings have a gap), then the balls with another palette, 150 frames in all.
constexpr int kFrames = 150;
constexpr int kLastTunnelFrame = 60;

class RecordedRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(makeFolder("run"));
    std::vector<std::string> args = {"2",
                                     "--output",
                                     "headless",
                                     "--seed",
                                     "1",
                                     "--keys",
                                     "f60:+space,1.5:-space",
                                     "--frames",
                                     std::to_string(kFrames),
                                     "--trace",
                                     "run.trace"};
    for (const char* name : {"run.gif", "run.webp", "run.apng", "run.mkv", "run.mp4", "run.webm"}) {
      args.insert(args.end(), {"--record", name});
    }
    for (int frame = 1; frame <= kFrames; ++frame) {
      args.insert(args.end(),
                  {"--screenshot", std::to_string(frame) + ":f" + std::to_string(frame) + ".png"});
    }
    outcome_ = new Outcome(runLauncher(args, *folder_));
    times_ = new RunTimes(readTrace(*folder_ / "run.trace"));
    shots_ = new std::map<uint64_t, RgbPicture>;
    for (int frame = 1; frame <= kFrames; ++frame) {
      if (auto shot = readPngAsRgb((*folder_ / ("f" + std::to_string(frame) + ".png")).string())) {
        (*shots_)[frame] = std::move(*shot);
      }
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
    delete outcome_;
    delete times_;
    delete shots_;
  }

  void SetUp() override {
    ASSERT_EQ(outcome_->status, 0) << outcome_->err;
    ASSERT_EQ(outcome_->err, "");
    ASSERT_EQ(shots_->size(), static_cast<size_t>(kFrames));
    ASSERT_EQ(times_->frames.size(), static_cast<size_t>(kFrames));
  }

  static fs::path file(const std::string& name) { return *folder_ / name; }
  // Seconds since the first frame.
  static double sinceFirst(uint64_t frame) {
    return times_->frames.at(frame) - times_->frames.at(1);
  }

  // Video frames: one per presented frame, each at its machine time, and the whole as long as
  // the run from its first frame.
  static void expectVideoTimes(const DecodedVideo& video, double tolerance) {
    ASSERT_EQ(video.pts.size(), static_cast<size_t>(kFrames));
    const double timeBase = static_cast<double>(video.timeBaseNum) / video.timeBaseDen;
    for (size_t i = 0; i < video.pts.size(); ++i) {
      const double seconds = static_cast<double>(video.pts[i] - video.pts[0]) * timeBase;
      EXPECT_NEAR(seconds, sinceFirst(i + 1), tolerance) << "frame " << i + 1;
    }
    // The gap while Space was held is kept, not closed up.
    EXPECT_GT(sinceFirst(kLastTunnelFrame + 1) - sinceFirst(kLastTunnelFrame), 0.5);
    // The last frame lasts at least its slot, though the program left right after it; the
    // containers give their duration in milliseconds.
    EXPECT_NEAR(video.durationSeconds, times_->exit - times_->frames.at(1), kFrameSeconds + 0.001);
  }

  static fs::path* folder_;
  static Outcome* outcome_;
  static RunTimes* times_;
  static std::map<uint64_t, RgbPicture>* shots_;
};

fs::path* RecordedRun::folder_ = nullptr;
Outcome* RecordedRun::outcome_ = nullptr;
RunTimes* RecordedRun::times_ = nullptr;
std::map<uint64_t, RgbPicture>* RecordedRun::shots_ = nullptr;

TEST_F(RecordedRun, GifShowsEveryFrameThatStaysUpExactlyAndOnTime) {
  std::string error;
  const auto gif = decodeGif(file("run.gif").string(), &error);
  ASSERT_TRUE(gif.has_value()) << error;
  EXPECT_EQ(gif->width, 320);
  EXPECT_EQ(gif->height, 200);
  EXPECT_TRUE(gif->loopsForever);
  EXPECT_EQ(gif->aspectByte, 38);  // 5:6 pixels
  ASSERT_FALSE(gif->frames.empty());
  EXPECT_FALSE(gif->frames.front().ownColours);

  // Each GIF frame is one of the run's frames, colour for colour, shown within 1 cs of its
  // machine time and for at least 2 cs.
  std::vector<uint64_t> shown;
  for (size_t i = 0; i < gif->frames.size(); ++i) {
    const GifFrame& frame = gif->frames[i];
    EXPECT_GE(frame.delayCs, 2) << i;
    uint64_t match = 0;
    for (const auto& [number, time] : times_->frames) {
      if (std::abs(sinceFirst(number) - centiseconds(frame.startCs)) <= 0.01 + 1e-6 &&
          shots_->at(number) == frame.picture && number >= (shown.empty() ? 1 : shown.back())) {
        match = number;
        break;
      }
    }
    ASSERT_NE(match, 0u) << "GIF frame " << i << " at " << frame.startCs
                         << " cs is no frame of the run near that time";
    shown.push_back(match);
  }
  // Both effects are in it, the balls with their own colour table; the last tunnel frame, which
  // stayed up while Space was held, is shown for as long.
  size_t lastTunnel = 0;
  while (lastTunnel < shown.size() && shown[lastTunnel] <= kLastTunnelFrame) ++lastTunnel;
  ASSERT_GT(lastTunnel, 10u);
  ASSERT_LT(lastTunnel, shown.size() - 10);
  EXPECT_EQ(shown[lastTunnel - 1], static_cast<uint64_t>(kLastTunnelFrame));
  EXPECT_NEAR(gif->frames[lastTunnel - 1].delayCs / 100.0,
              sinceFirst(kLastTunnelFrame + 1) - sinceFirst(kLastTunnelFrame), 0.02);
  EXPECT_TRUE(gif->frames[lastTunnel].ownColours);
  // About 40 of the 70 frames a second, and as long as the run.
  const GifFrame& last = gif->frames.back();
  const double gifSeconds = centiseconds(last.startCs + last.delayCs);
  EXPECT_NEAR(gifSeconds, times_->exit - times_->frames.at(1), 0.03);
  const double tunnelSeconds = centiseconds(gif->frames[lastTunnel - 1].startCs);
  EXPECT_GE(static_cast<double>(lastTunnel - 1) / tunnelSeconds, 35);
  EXPECT_LE(static_cast<double>(lastTunnel - 1) / tunnelSeconds, 50);
}

// The animated images keep every frame at its own machine time in whole milliseconds, rounded
// from the first frame's (never adding up rounded durations), and last as long as the run. A
// frame's time is the start of its retrace, a few microseconds before the trace's time.
void expectMillisecondTimes(const std::vector<int64_t>& startsMs, int64_t lengthMs,
                            const std::function<double(uint64_t)>& sinceFirst, double runSeconds) {
  ASSERT_EQ(startsMs.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < startsMs.size(); ++i) {
    EXPECT_LE(std::abs(static_cast<double>(startsMs[i]) - 1000 * sinceFirst(i + 1)), 0.52)
        << "frame " << i + 1;
  }
  // 70 Hz as browsers play it: 14 and 15 ms, never the 10 ms or less that they slow down.
  for (size_t i = 1; i < startsMs.size(); ++i) {
    if (i == static_cast<size_t>(kLastTunnelFrame)) continue;  // the gap while Space was held
    const int64_t delay = startsMs[i] - startsMs[i - 1];
    EXPECT_TRUE(delay == 14 || delay == 15) << "frame " << i << " lasts " << delay << " ms";
  }
  EXPECT_NEAR(static_cast<double>(lengthMs), 1000 * runSeconds, 1.0);
}

// The run as an animation shows it: the last frame stays up at least until the next retrace,
// however soon the program left after it.
double animationSeconds(const RunTimes& times) {
  const double last = times.frames.rbegin()->second;
  return std::max(times.exit, last + 1 / 70.086) - times.frames.begin()->second;
}

TEST_F(RecordedRun, WebpIsLosslessWithEveryFrameAtItsMillisecond) {
  std::string error;
  const auto webp = decodeWebp(file("run.webp").string(), &error);
  ASSERT_TRUE(webp.has_value()) << error;
  EXPECT_EQ(webp->width, 320);
  EXPECT_EQ(webp->height, 200);
  EXPECT_EQ(webp->loopCount, 0);
  ASSERT_EQ(webp->frames.size(), static_cast<size_t>(kFrames));
  std::vector<int64_t> starts;
  size_t wrong = 0;
  for (size_t i = 0; i < webp->frames.size(); ++i) {
    starts.push_back(webp->frames[i].startMs);
    if (webp->frames[i].picture != shots_->at(i + 1)) ++wrong;
  }
  EXPECT_EQ(wrong, 0u) << "frames that differ from the screenshots";
  const AnimationFrame& last = webp->frames.back();
  expectMillisecondTimes(starts, last.startMs + last.durationMs, sinceFirst,
                         animationSeconds(*times_));
  // Only what changed is stored: far less than 150 whole frames.
  EXPECT_LT(fs::file_size(file("run.webp")), 150u * 64000u / 2);
}

TEST_F(RecordedRun, ApngIsLosslessWithEveryFrameAtItsMillisecondAndLoops) {
  std::string error;
  size_t index = 0;
  size_t wrong = 0;
  const auto video = decodeVideo(file("run.apng").string(), &error, [&](const VideoFrame& frame) {
    ++index;
    if (shots_->count(index) == 0 || frame.picture != shots_->at(index)) ++wrong;
  });
  ASSERT_TRUE(video.has_value()) << error;
  EXPECT_EQ(video->codec, "apng");
  EXPECT_EQ(video->width, 320);
  EXPECT_EQ(video->height, 200);
  EXPECT_EQ(wrong, 0u) << "frames that differ from the screenshots";
  // The delays as browsers read them, and FFmpeg's times agree.
  const auto control = readApngControl(file("run.apng").string(), &error);
  ASSERT_TRUE(control.has_value()) << error;
  EXPECT_EQ(control->plays, 0u);
  EXPECT_EQ(control->frames, static_cast<uint32_t>(kFrames));
  ASSERT_EQ(control->delaysMs.size(), video->pts.size());
  std::vector<int64_t> starts;
  double length = 0;
  const double msPerTick = 1000.0 * video->timeBaseNum / video->timeBaseDen;
  for (size_t i = 0; i < control->delaysMs.size(); ++i) {
    starts.push_back(std::llround(length));
    EXPECT_NEAR(static_cast<double>(video->pts[i] - video->pts[0]) * msPerTick, length, 1e-6) << i;
    length += control->delaysMs[i];
  }
  expectMillisecondTimes(starts, std::llround(length), sinceFirst, animationSeconds(*times_));
}

// Without --record-scale FFV1 keeps the picture itself, with its 5:6 pixels (F10's test in the
// window records it enlarged).
TEST_F(RecordedRun, FfV1KeepsThePictureItselfLosslessly) {
  std::string error;
  size_t index = 0;
  size_t wrong = 0;
  const auto video = decodeVideo(file("run.mkv").string(), &error, [&](const VideoFrame& frame) {
    ++index;
    if (shots_->count(index) == 0 || frame.picture != shots_->at(index)) ++wrong;
  });
  ASSERT_TRUE(video.has_value()) << error;
  EXPECT_EQ(video->codec, "ffv1");
  EXPECT_EQ(video->width, 320);
  EXPECT_EQ(video->height, 200);
  EXPECT_EQ(video->sarNum * 6, video->sarDen * 5);
  EXPECT_TRUE(video->bt709);
  EXPECT_EQ(wrong, 0u) << "frames that differ from the screenshots";
  expectVideoTimes(*video, 0.001);  // Matroska keeps milliseconds
}

void expectQuality(const std::map<uint64_t, RgbPicture>& shots, const std::string& path,
                   const char* codec, double floor, DecodedVideo* decoded) {
  std::string error;
  size_t index = 0;
  double lowest = 1e9, sum = 0;
  const auto video = decodeVideo(path, &error, [&](const VideoFrame& frame) {
    ++index;
    if (shots.count(index) == 0) return;
    const double quality = psnr(frame.picture, enlarged(shots.at(index), 4));
    lowest = std::min(lowest, quality);
    sum += quality;
  });
  ASSERT_TRUE(video.has_value()) << error;
  EXPECT_EQ(video->codec, codec);
  EXPECT_EQ(video->width, 1280);
  EXPECT_EQ(video->height, 800);
  EXPECT_TRUE(video->bt709);
  EXPECT_TRUE(video->limitedRange);
  EXPECT_GE(lowest, floor);
  std::printf("%s: PSNR %.2f dB on average, %.2f dB at the lowest, over %zu frames\n", codec,
              sum / static_cast<double>(index), lowest, index);
  *decoded = *video;
}

TEST_F(RecordedRun, H264InMp4AtTheVgaRate) {
  DecodedVideo video;
  expectQuality(*shots_, file("run.mp4").string(), "h264", kH264PsnrFloor, &video);
  if (HasFatalFailure()) return;
  EXPECT_EQ(video.sarNum, 5);
  EXPECT_EQ(video.sarDen, 6);
  // MP4 keeps the VGA's own rate: one frame every 1796 of 125875 s, each at its retrace.
  EXPECT_EQ(video.timeBaseDen, 125875);
  EXPECT_EQ(video.rateNum, 125875);
  EXPECT_EQ(video.rateDen, 1796);
  for (size_t i = 0; i < video.pts.size(); ++i) {
    const double retraces = sinceFirst(i + 1) * 70.086;
    EXPECT_EQ(video.pts[i] - video.pts[0], 1796 * std::llround(retraces)) << i;
  }
  expectVideoTimes(video, 0.0005);
}

TEST_F(RecordedRun, Vp9InWebm) {
  DecodedVideo video;
  expectQuality(*shots_, file("run.webm").string(), "vp9", kVp9PsnrFloor, &video);
  if (HasFatalFailure()) return;
  // WebM stores the display size in whole pixels: 1067 x 800.
  EXPECT_NEAR(static_cast<double>(video.sarNum) / video.sarDen, 5.0 / 6.0, 0.001);
  expectVideoTimes(video, 0.001);
}

TEST_F(RecordedRun, TheSameRunGivesTheSameFiles) {
  const fs::path again = makeFolder("again");
  const Outcome r =
      runLauncher({"2", "--output", "headless", "--seed", "1", "--keys", "f60:+space,1.5:-space",
                   "--frames", std::to_string(kFrames), "--record", "run.gif", "--record",
                   "run.mkv", "--record", "run.webp", "--record", "run.apng"},
                  again);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* name : {"run.gif", "run.mkv", "run.webp", "run.apng"}) {
    EXPECT_EQ(readText(again / name), readText(file(name))) << name;
  }
  fs::remove_all(again);
}

// ---- A run paced faster than browsers play

// At 200 frames a second the animated images keep a frame every 11 ms or more (browsers slow a
// delay of 10 ms or less to 100 ms), each the newest picture of its time, without drift.
TEST(AnimatedImages, AFasterPaceKeepsDelaysThatBrowsersPlay) {
  const fs::path folder = makeFolder("fast");
  constexpr int kFastFrames = 100;
  std::vector<std::string> args = {"2",         "--output", "headless", "--seed",   "1",
                                   "--fps",     "200",      "--frames", "100",      "--trace",
                                   "run.trace", "--record", "run.webp", "--record", "run.apng"};
  for (int frame = 1; frame <= kFastFrames; ++frame) {
    args.insert(args.end(),
                {"--screenshot", std::to_string(frame) + ":f" + std::to_string(frame) + ".png"});
  }
  const Outcome r = runLauncher(args, folder);
  ASSERT_EQ(r.status, 0) << r.err;
  const RunTimes times = readTrace(folder / "run.trace");
  ASSERT_EQ(times.frames.size(), static_cast<size_t>(kFastFrames));
  const double first = times.frames.begin()->second;
  const double length = std::max(times.exit, times.frames.rbegin()->second + 0.005) - first;
  // The picture shown from `startMs` is one of the run's frames of the next 11 ms.
  const auto isFrameOfItsTime = [&](const RgbPicture& picture, double startMs) {
    for (const auto& [number, seconds] : times.frames) {
      const double ms = 1000 * (seconds - first);
      if (ms > startMs - 0.6 && ms < startMs + 11 &&
          readPngAsRgb((folder / ("f" + std::to_string(number) + ".png")).string()) == picture) {
        return true;
      }
    }
    return false;
  };

  std::string error;
  const auto webp = decodeWebp((folder / "run.webp").string(), &error);
  ASSERT_TRUE(webp.has_value()) << error;
  std::vector<double> webpDelays;
  for (const AnimationFrame& frame : webp->frames) {
    webpDelays.push_back(frame.durationMs);
    EXPECT_TRUE(isFrameOfItsTime(frame.picture, static_cast<double>(frame.startMs)))
        << "WebP frame at " << frame.startMs << " ms";
  }
  const auto apng = readApngControl((folder / "run.apng").string(), &error);
  ASSERT_TRUE(apng.has_value()) << error;
  size_t index = 0;
  double apngStart = 0;
  const auto video =
      decodeVideo((folder / "run.apng").string(), &error, [&](const VideoFrame& frame) {
        if (index < apng->delaysMs.size()) {
          EXPECT_TRUE(isFrameOfItsTime(frame.picture, apngStart)) << "APNG frame " << index;
          apngStart += apng->delaysMs[index];
        }
        ++index;
      });
  ASSERT_TRUE(video.has_value()) << error;
  for (const auto& [name, delays] :
       {std::pair{"WebP", webpDelays}, std::pair{"APNG", apng->delaysMs}}) {
    SCOPED_TRACE(name);
    ASSERT_GT(delays.size(), 30u);
    double sum = 0;
    for (const double delay : delays) sum += delay;
    // Every delay but the last, which lasts until the run ends, is 11 ms or more.
    for (size_t i = 0; i + 1 < delays.size(); ++i) EXPECT_GE(delays[i], 11) << i;
    EXPECT_NEAR(sum, 1000 * length, 1.0);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace mode13::host::testing
