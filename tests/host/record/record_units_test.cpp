// The recorder's parts on their own: formats by name, the frame slots against the machine's own
// frames, the GIF's choice of frames and delays, the colour conversion and the enlargement, and
// the launcher's progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/machine.h"
#include "host/record/frame_clock.h"
#include "host/record/gif_timing.h"
#include "host/record/record_format.h"
#include "host/record/recording.h"
#include "host/record/video_convert.h"
#include "launcher/finishing.h"
#include "launcher/progress.h"
#include "shell/shell.h"

namespace mode13::host {
namespace {

TEST(RecordFormat, TheExtensionNamesTheFormat) {
  const std::pair<const char*, std::optional<RecordFormat>> cases[] = {
      {"run.gif", RecordFormat::gif},
      {"RUN.MP4", RecordFormat::mp4},
      {"a/b.c/run.webm", RecordFormat::webm},
      {"run.mkv", RecordFormat::mkv},
      {"run.webp", RecordFormat::webp},
      {"run.apng", RecordFormat::apng},
      {"Run.PNG", RecordFormat::apng},
      {"run.avi", std::nullopt},
      {"run", std::nullopt},
      {"folder.gif/run", std::nullopt},
      {".gif", std::nullopt},
      {"folder/.mp4", std::nullopt},
      {"run.gif.txt", std::nullopt},
  };
  for (const auto& [path, format] : cases) {
    EXPECT_EQ(recordFormatForPath(path), format) << path;
  }
  EXPECT_EQ(recordFormatNamed("webm"), RecordFormat::webm);
  EXPECT_EQ(recordFormatNamed("png"), std::nullopt);  // F10 names its files .apng
  EXPECT_EQ(recordFormatNamed("MP4"), std::nullopt);
}

TEST(RecordFormat, TheFourTwoZeroFormatsNeedAnEvenEnlargement) {
  const auto problem = [](RecordFormat format, int scale) {
    RecordingSettings settings;
    settings.format = format;
    settings.scale = scale;
    return recordSettingsProblem(settings);
  };
  EXPECT_EQ(problem(RecordFormat::mp4, 4), "");
  EXPECT_NE(problem(RecordFormat::mp4, 3), "");
  EXPECT_NE(problem(RecordFormat::webm, 1), "");
  EXPECT_EQ(problem(RecordFormat::mkv, 3), "");
  EXPECT_EQ(problem(RecordFormat::gif, 1), "");
  EXPECT_NE(problem(RecordFormat::mkv, 0), "");
  EXPECT_NE(problem(RecordFormat::mkv, kLargestRecordScale + 1), "");
}

// The recorder counts slots as the machine paces frames: the frames of a real run land in one
// slot after the other, each after the first at its slot's start under the machine clock.
TEST(FrameClock, TheMachinesFramesFillConsecutiveSlots) {
  for (uint32_t fps : {70u, 30u}) {
    SCOPED_TRACE(fps);
    MachineOptions options;
    options.framesPerSecond = fps;
    Machine machine(options);
    std::vector<uint64_t> times;
    machine.onFramePresented([&](const PresentedFrame& frame) { times.push_back(frame.clockNs); });
    machine.holdEscAfterFrame(200);
    machine.run({resetProgramState, programMain}, {"mode13", "2"});
    ASSERT_GE(times.size(), 200u);
    EXPECT_EQ(frameSlotAt(fps, times[0]), 0u);
    for (size_t i = 1; i < 200; ++i) {
      EXPECT_EQ(presentationNs(fps, times[i]), times[i]) << i;
      EXPECT_EQ(frameSlotAt(fps, times[i]), frameSlotAt(fps, times[i - 1]) + 1) << i;
    }
  }
}

TEST(FrameClock, SlotsAndTheRecordedRate) {
  // The machine's retrace: 70086 in 1000 s.
  EXPECT_EQ(frameSlotStartNs(70, 70086), 1'000'000'000'000ull);
  for (uint64_t slot : {1ull, 2ull, 999ull, 4206ull, 1'000'000ull}) {
    const uint64_t start = frameSlotStartNs(70, slot);
    EXPECT_EQ(frameSlotAt(70, start), slot);
    EXPECT_EQ(frameSlotAt(70, start - 1), slot - 1);
    EXPECT_EQ(frameSlotAt(70, start + 5'000'000), slot);  // a real-clock frame comes late
  }
  EXPECT_EQ(frameSlotAt(25, 1'000'000'000), 25u);
  EXPECT_EQ(frameSlotAt(0, 1'234'567), 1234u);  // unpaced: microseconds

  const Rational vga = recordedSlotSeconds(70);
  EXPECT_EQ(vga.num, 1796);  // 800 x 449 dots of 25.175 MHz
  EXPECT_EQ(vga.den, 125875);
  EXPECT_EQ(recordedSlotSeconds(25).den, 25);
  EXPECT_EQ(recordedSlotSeconds(0).den, 1'000'000);
}

// ---- GIF frames and delays

struct GifShown {
  int64_t startCs;
  size_t frame;
};

// Drives placeGifFrame as a recording does: each frame is placed once the next one's time (or the
// end) is known.
std::vector<GifShown> showGif(const std::vector<int64_t>& times, int64_t endNs, int64_t* endCs) {
  std::vector<GifShown> shown{{0, 0}};
  const auto place = [&](size_t frame, int64_t nextNs, bool final) {
    const GifPlacement p = placeGifFrame(shown.back().startCs, times[frame], nextNs, final);
    if (p.step == GifStep::show) shown.push_back({p.startCs, frame});
    if (p.step == GifStep::replace) shown.back().frame = frame;
  };
  for (size_t i = 2; i < times.size(); ++i) place(i - 1, times[i], false);
  if (times.size() > 1) place(times.size() - 1, endNs, true);
  *endCs = gifEndCs(shown.back().startCs, endNs);
  return shown;
}

std::vector<int64_t> cadence(int64_t num, int64_t den, int64_t count) {
  std::vector<int64_t> times;
  for (int64_t k = 0; k < count; ++k) times.push_back(k * 1'000'000'000 * den / num);
  return times;
}

void expectGifRules(const std::vector<int64_t>& times, int64_t endNs) {
  int64_t endCs = 0;
  const std::vector<GifShown> shown = showGif(times, endNs, &endCs);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front().startCs, 0);
  for (size_t i = 0; i < shown.size(); ++i) {
    const int64_t next = i + 1 < shown.size() ? shown[i + 1].startCs : endCs;
    EXPECT_GE(next - shown[i].startCs, kShortestGifDelayCs) << i;
    EXPECT_LE(std::llabs(shown[i].startCs * kNsPerCentisecond - times[shown[i].frame]),
              kNsPerCentisecond)
        << "frame " << shown[i].frame << " drifts";
    if (i > 0) {
      EXPECT_GT(shown[i].frame, shown[i - 1].frame);
    }
  }
  // A frame that stays up for 2 cs or more is always shown.
  size_t at = 0;
  for (size_t frame = 0; frame < times.size(); ++frame) {
    const int64_t until = frame + 1 < times.size() ? times[frame + 1] : endNs;
    while (at < shown.size() && shown[at].frame < frame) ++at;
    if (until - times[frame] >= kShortestGifDelayCs * kNsPerCentisecond) {
      EXPECT_TRUE(at < shown.size() && shown[at].frame == frame) << "frame " << frame << " lost";
    }
  }
  // The GIF ends with the recording, give or take the last frame's shortest delay.
  EXPECT_GE(endCs * kNsPerCentisecond - endNs, -kNsPerCentisecond / 2);
  EXPECT_LE(endCs * kNsPerCentisecond - endNs, (kShortestGifDelayCs + 1) * kNsPerCentisecond);
}

TEST(GifTiming, DelaysOfTwoCentisecondsOrMoreAndNoDrift) {
  const std::pair<int64_t, int64_t> rates[] = {{70086, 1000}, {60, 1}, {50, 1}, {100, 1},
                                               {30, 1},       {35, 1}, {1, 1},  {1000, 1}};
  for (const auto& [num, den] : rates) {
    SCOPED_TRACE(num);
    const std::vector<int64_t> times = cadence(num, den, 3000);
    expectGifRules(times, times.back() + 1000);
  }
}

TEST(GifTiming, UnevenFramesBurstsAndPauses) {
  std::mt19937_64 random(1234);
  for (int run = 0; run < 20; ++run) {
    std::vector<int64_t> times{0};
    for (int i = 0; i < 2000; ++i) {
      const int kind = static_cast<int>(random() % 10);
      int64_t gap = 0;
      if (kind < 4)
        gap = 1 + static_cast<int64_t>(random() % 5'000'000);  // a burst
      else if (kind < 8)
        gap = 10'000'000 + static_cast<int64_t>(random() % 20'000'000);
      else if (kind < 9)
        gap = 19'000'000 + static_cast<int64_t>(random() % 2'000'000);
      else
        gap = static_cast<int64_t>(random() % 3'000'000'000);  // a pause
      times.push_back(times.back() + gap);
    }
    expectGifRules(times, times.back() + static_cast<int64_t>(random() % 50'000'000));
  }
}

TEST(GifTiming, TheMachinesRetraceGivesAboutFortyFramesASecond) {
  const std::vector<int64_t> times = cadence(70086, 1000, 4206);  // one minute
  int64_t endCs = 0;
  const auto shown = showGif(times, times.back() + 1000, &endCs);
  const double perSecond = static_cast<double>(shown.size()) / (static_cast<double>(endCs) / 100.0);
  EXPECT_GE(perSecond, 35);
  EXPECT_LE(perSecond, 50);
}

TEST(GifTiming, AFrameThatStaysUpTakesTheSlotOfABriefOne) {
  // The first frame, then one 0.4 cs later that stays: the second is shown from 0.
  const std::vector<int64_t> times{0, 4'000'000, 900'000'000};
  int64_t endCs = 0;
  const auto shown = showGif(times, 1'000'000'000, &endCs);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].frame, 1u);
  EXPECT_EQ(shown[1].frame, 2u);
  EXPECT_EQ(shown[1].startCs, 90);
  EXPECT_EQ(endCs, 100);
}

// ---- Colour conversion and enlargement

// BT.709 with limited range, from the standard's coefficients.
std::array<int, 3> bt709(int red, int green, int blue) {
  const double kr = 0.2126, kb = 0.0722;
  const double y = kr * red + (1 - kr - kb) * green + kb * blue;
  return {static_cast<int>(std::lround(16 + 219 * y / 255)),
          static_cast<int>(std::lround(128 + 224 * (blue - y) / (2 * (1 - kb)) / 255)),
          static_cast<int>(std::lround(128 + 224 * (red - y) / (2 * (1 - kr)) / 255))};
}

TEST(VideoConvert, PaletteColoursGoThroughBt709WithLimitedRange) {
  std::array<uint8_t, 768> dac{};
  std::mt19937 random(7);
  for (auto& component : dac) component = static_cast<uint8_t>(random() % 64);
  const uint8_t corners[][3] = {{0, 0, 0}, {63, 63, 63}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}};
  for (int i = 0; i < 5; ++i) std::copy(corners[i], corners[i] + 3, &dac[3 * i]);
  PaletteConverter converter;
  ASSERT_TRUE(converter.ready());
  YuvPalette palette;
  converter.toYuv(dac.data(), &palette);
  EXPECT_EQ(palette.y[0], 16);
  EXPECT_EQ(palette.y[1], 235);
  EXPECT_EQ(palette.cr[2], 240);
  EXPECT_EQ(palette.cb[4], 240);
  for (int i = 0; i < 256; ++i) {
    const auto expected = bt709(dacComponentTo8Bit(dac[3 * i]), dacComponentTo8Bit(dac[3 * i + 1]),
                                dacComponentTo8Bit(dac[3 * i + 2]));
    EXPECT_NEAR(palette.y[i], expected[0], 1) << i;
    EXPECT_NEAR(palette.cb[i], expected[1], 1) << i;
    EXPECT_NEAR(palette.cr[i], expected[2], 1) << i;
  }
}

TEST(VideoConvert, EveryPixelBecomesAWholeBlock) {
  std::vector<uint8_t> pixels(kPicturePixels);
  std::mt19937 random(3);
  for (auto& pixel : pixels) pixel = static_cast<uint8_t>(random());
  YuvPalette yuv;
  RgbPalette rgb{};
  for (int i = 0; i < 256; ++i) {
    yuv.y[i] = static_cast<uint8_t>(i);
    yuv.cb[i] = static_cast<uint8_t>(255 - i);
    yuv.cr[i] = static_cast<uint8_t>(i ^ 0x5A);
    rgb[i] = 0x010203u * static_cast<uint32_t>(i);
  }
  for (int scale : {2, 4, 6, 8}) {
    SCOPED_TRACE(scale);
    const int width = kPictureWidth * scale, height = kPictureHeight * scale;
    std::vector<uint8_t> y(static_cast<size_t>(width) * height), cb(y.size() / 4), cr(y.size() / 4);
    uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
    const int strides[3] = {width, width / 2, width / 2};
    enlargeToYuv420(pixels.data(), yuv, scale, planes, strides);
    size_t wrong = 0;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const uint8_t index = pixels[(row / scale) * kPictureWidth + column / scale];
        wrong += y[row * width + column] != yuv.y[index];
        if (row % 2 == 0 && column % 2 == 0) {
          const size_t chroma = (row / 2) * (width / 2) + column / 2;
          wrong += cb[chroma] != yuv.cb[index];
          wrong += cr[chroma] != yuv.cr[index];
        }
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    const int width = kPictureWidth * scale, height = kPictureHeight * scale;
    std::vector<uint32_t> plane(static_cast<size_t>(width) * height);
    enlargeToRgb(pixels.data(), rgb, scale, reinterpret_cast<uint8_t*>(plane.data()), width * 4);
    size_t wrong = 0;
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        wrong += plane[row * width + column] !=
                 rgb[pixels[(row / scale) * kPictureWidth + column / scale]];
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(ProgressLine, SaysHowFarHowFastAndHowLong) {
  EXPECT_EQ(launcher::progressText(0, 4200, 0), "mode13: frame 0 of 4200 (0%)");
  EXPECT_EQ(launcher::progressText(1050, 4200, 350),
            "mode13: frame 1050 of 4200 (25%), 350 frames/s, 9 s left");
  EXPECT_EQ(launcher::progressText(100, 40000, 100),
            "mode13: frame 100 of 40000 (0%), 100 frames/s, 6 min 39 s left");
  EXPECT_EQ(launcher::progressText(4200, 4200, 512.4),
            "mode13: frame 4200 of 4200 (100%), 512 frames/s");
}

// Narrower terminals get shorter forms, each leaving the last column free; the time left goes
// last but one.
TEST(ProgressLine, FitsTheTerminalsWidth) {
  const struct {
    int columns;
    std::string text;
  } cases[] = {
      {0, "mode13: frame 1050 of 4200 (25%), 350 frames/s, 9 s left"},
      {57, "mode13: frame 1050 of 4200 (25%), 350 frames/s, 9 s left"},
      {56, "frame 1050 of 4200 (25%), 350 frames/s, 9 s left"},
      {48, "frame 1050 of 4200 (25%), 9 s left"},
      {34, "1050/4200 (25%), 9 s left"},
      {25, "1050/4200 (25%)"},
      {15, "25%"},
      {3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(launcher::progressText(1050, 4200, 350, c.columns), c.text);
  }
}

// The finishing line in place fits the terminal as the progress line does: how to abandon the
// files goes before how many there are, and the frames left go last.
TEST(FinishingLine, FitsTheTerminalsWidth) {
  const struct {
    int columns;
    std::string text;
  } cases[] = {
      {0, "mode13: finishing 2 recordings, 180 frames left (Ctrl+C again abandons them)"},
      {77, "mode13: finishing 2 recordings, 180 frames left (Ctrl+C again abandons them)"},
      {76, "finishing 2 recordings, 180 frames left (Ctrl+C again abandons them)"},
      {68, "finishing, 180 frames left (Ctrl+C abandons them)"},
      {32, "finishing, 180 frames left"},
      {26, "180 frames left"},
      {15, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    EXPECT_EQ(launcher::finishingText(2, 180, true, c.columns), c.text);
  }
  // Elsewhere than on a terminal the line is written once, whole, with the signals named.
  EXPECT_EQ(launcher::finishingText(1, 1, false, 20),
            "mode13: finishing 1 recording, 1 frame left (a second INT or TERM signal abandons "
            "them)");
}

}  // namespace
}  // namespace mode13::host
