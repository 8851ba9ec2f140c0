// Video recordings with the CRT look, decoded back: FFV1 holds the CPU reference's picture of
// every frame exactly, H.264 and VP9 within their codecs' usual loss, and the animated images
// stay exact beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/look/look_reference.h"
#include "host/record/decoded.h"
#include "host/record/launch.h"

namespace mode13::host::testing {
namespace {

constexpr int kFrames = 24;
// 1280 x 800: two device rows a scanline.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// Measured on this run (the figures are printed): H.264 41.0 dB on average and 40.6 dB at the
// lowest against what 4:2:0 keeps, VP9 (real-time mode) 39.7 dB and 38.0 dB; 34.1 and 33.4 dB at
// the lowest against the reference itself. The floors: the codecs' usual tolerance, and the
// format's own loss.
constexpr double kH264PsnrFloor = 38.0;
constexpr double kVp9PsnrFloor = 36.0;
constexpr double kFormatPsnrFloor = 32.0;

class RecordedLook : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(makeFolder("look"));
    std::vector<std::string> args = {"2",
                                     "--output",
                                     "headless",
                                     "--seed",
                                     "1",
                                     "--frames",
                                     std::to_string(kFrames),
                                     "--record-look",
                                     "crt"};
    for (const char* name : {"look.mkv", "look.mp4", "look.webm", "look.gif"}) {
      args.insert(args.end(), {"--record", name});
    }
    for (int frame = 1; frame <= kFrames; ++frame) {
      args.insert(args.end(),
                  {"--screenshot", std::to_string(frame) + ":f" + std::to_string(frame) + ".png"});
    }
    outcome_ = new Outcome(runLauncher(args, *folder_));
    for (const bool halved : {false, true}) {
      references_[halved] = new std::map<int, RgbPicture>;
      for (int frame = 1; frame <= kFrames; ++frame) {
        const std::string shot = (*folder_ / ("f" + std::to_string(frame) + ".png")).string();
        if (auto rgb = crtReferenceOfScreenshot(shot, kWidth, kHeight, halved)) {
          (*references_[halved])[frame] = RgbPicture{kWidth, kHeight, std::move(*rgb)};
        }
      }
    }
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
    delete outcome_;
    for (auto* references : references_) delete references;
  }

  void SetUp() override {
    ASSERT_EQ(outcome_->status, 0) << outcome_->err;
    ASSERT_EQ(outcome_->err, "");
    for (const auto* references : references_) {
      ASSERT_EQ(references->size(), static_cast<size_t>(kFrames));
    }
  }

  // Every frame of the video beside the reference of the frame it shows, in order: the
  // reference for an output of full colour, or for colour at half resolution (4:2:0) as that
  // keeps it, or as it is.
  enum class Against { reference, storedReference };
  static std::vector<double> psnrOfEachFrame(const std::string& name, bool halvedColour,
                                             Against against = Against::reference) {
    const std::map<int, RgbPicture>& references = *references_[halvedColour];
    std::vector<double> measures;
    std::string error;
    int frame = 0;
    const auto video = decodeVideo((*folder_ / name).string(), &error, [&](const VideoFrame& f) {
      ++frame;
      if (references.count(frame) == 0) return;
      const RgbPicture& reference = references.at(frame);
      measures.push_back(psnr(
          f.picture, against == Against::storedReference ? throughYuv420(reference) : reference));
    });
    EXPECT_TRUE(video.has_value()) << error;
    EXPECT_EQ(frame, kFrames);
    if (video) {
      EXPECT_EQ(video->width, kWidth);
      EXPECT_EQ(video->height, kHeight);
    }
    return measures;
  }

  static fs::path* folder_;
  static Outcome* outcome_;
  static std::map<int, RgbPicture>* references_[2];
};

fs::path* RecordedLook::folder_ = nullptr;
Outcome* RecordedLook::outcome_ = nullptr;
std::map<int, RgbPicture>* RecordedLook::references_[2] = {};

TEST_F(RecordedLook, LosslessVideoHoldsTheReferenceOfEveryFrameExactly) {
  for (const double measure : psnrOfEachFrame("look.mkv", false)) EXPECT_EQ(measure, INFINITY);
}

// H.264 and VP9 keep colour at half resolution, which cannot hold the mask: their reference is
// the look without it. The codecs' loss is within their usual tolerance of the reference as 4:2:0
// keeps it; the format's own loss (the colours of a scanline's bright and dark rows shared) is
// printed beside it.
TEST_F(RecordedLook, LossyVideoIsWithinTheCodecsUsualLoss) {
  for (const auto& [name, floor] :
       {std::pair{"look.mp4", kH264PsnrFloor}, std::pair{"look.webm", kVp9PsnrFloor}}) {
    SCOPED_TRACE(name);
    const auto summary = [](const std::vector<double>& measures, double* lowest) {
      double sum = 0;
      for (const double measure : measures) sum += measure;
      *lowest = measures.empty() ? 0 : *std::min_element(measures.begin(), measures.end());
      return measures.empty() ? 0 : sum / static_cast<double>(measures.size());
    };
    double lowestStored = 0;
    double lowest = 0;
    const double stored =
        summary(psnrOfEachFrame(name, true, Against::storedReference), &lowestStored);
    const double whole = summary(psnrOfEachFrame(name, true), &lowest);
    std::printf(
        "%s: %.1f dB on average (%.1f dB at the lowest) against the reference as 4:2:0 keeps it, "
        "%.1f dB (%.1f dB) against the reference\n",
        name, stored, lowestStored, whole, lowest);
    EXPECT_GE(lowestStored, floor);
    EXPECT_GE(lowest, kFormatPsnrFloor);
  }
}

// The look is the video formats': a GIF of the same run keeps the screenshots' colours.
TEST_F(RecordedLook, TheAnimatedImagesStayExact) {
  std::string error;
  const auto gif = decodeGif((*folder_ / "look.gif").string(), &error);
  ASSERT_TRUE(gif.has_value()) << error;
  ASSERT_FALSE(gif->frames.empty());
  EXPECT_EQ(gif->frames.front().picture, *readPngAsRgb((*folder_ / "f1.png").string()));
}

}  // namespace
}  // namespace mode13::host::testing
