// The APNG writer on its own, for what a run of the demonstration rarely shows: a frame that stays
// up longer than a delay can say, and a palette change that changes no pixel on the screen.
#include "host/record/apng_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/record/decoded.h"
#include "host/record/frame_clock.h"

namespace mode13::host {
namespace {

namespace fs = std::filesystem;
using namespace testing;

constexpr uint64_t kSecond = 1'000'000'000;

// Turns palette indices into the RGB a viewer should see. The DAC holds three components per
// entry, so index 5 starts at frame.dac[15]; the product is an int, so index 255 reaches 765
// without wrapping.
RgbPicture shown(const CapturedFrame& frame) {
  RgbPicture picture{kPictureWidth, kPictureHeight, {}};
  for (const uint8_t index : frame.pixels) {
    for (int component = 0; component < 3; ++component) {
      picture.rgb.push_back(dacComponentTo8Bit(frame.dac[3 * index + component]));
    }
  }
  return picture;
}

TEST(ApngWriter, ALongFrameGoesOnInFramesOfOnePixelAndAnUnseenPaletteChangeIsOnePixel) {
  const fs::path path =
      fs::temp_directory_path() / ("mode13-apng-" + std::to_string(::getpid()) + ".apng");
  std::string error;
  auto writer = openApngWriter(path.string(), 70, &error);
  ASSERT_NE(writer, nullptr) << error;
  CapturedFrame first;
  for (size_t i = 0; i < kPicturePixels; ++i) first.pixels[i] = static_cast<uint8_t>(i % 7);
  // 9 * i % 64 gives the 21 components of entries 0 to 6 different values within six bits: entry 0
  // is (0, 9, 18), entry 1 is (27, 36, 45). A wrong index therefore shows as a wrong colour.
  for (size_t i = 0; i < 7 * 3; ++i) first.dac[i] = static_cast<uint8_t>(9 * i % 64);
  CapturedFrame second = first;  // 150 s later, one pixel changed
  second.clockNs = 150 * kSecond;
  // The old value here is 12345 % 7 = 4, so writing 3 is a visible change.
  second.pixels[12345] = 3;
  CapturedFrame third = second;  // a colour that no pixel shows
  third.clockNs = second.clockNs + kSecond;
  // Pixels use entries 0 to 6 only, so entry 200 changes the palette but not the picture.
  third.dac[3 * 200] = 63;
  for (const CapturedFrame* frame : {&first, &second, &third}) ASSERT_TRUE(writer->write(*frame));
  ASSERT_TRUE(writer->finish(third.clockNs + kSecond)) << writer->error();
  // The writer is destroyed before the file is read back.
  writer.reset();

  const auto control = readApngControl(path.string(), &error);
  ASSERT_TRUE(control.has_value()) << error;
  // Times are rounded first and subtracted afterwards, so the delays add up to the rounded end
  // time and rounding errors do not pile up.
  const auto ms = [](uint64_t ns) { return static_cast<double>(nearestMilliseconds(ns)); };
  const double secondMs = ms(presentationNs(70, second.clockNs));
  const double thirdMs = ms(presentationNs(70, third.clockNs));
  // A delay's numerator has 16 bits, so 65535 ms is the most one frame can last here. A wait of
  // 150000 ms would split into 65535 + 65535 + 18930; the real remainder follows presentationNs.
  const std::vector<double> delays = {65535, 65535, secondMs - 2 * 65535, thirdMs - secondMs,
                                      ms(third.clockNs + kSecond) - thirdMs};
  EXPECT_EQ(control->delaysMs, delays);
  EXPECT_EQ(control->frames, delays.size());
  EXPECT_EQ(control->plays, 0u);
  std::vector<RgbPicture> pictures;
  const auto video = decodeVideo(
      path.string(), &error, [&](const VideoFrame& frame) { pictures.push_back(frame.picture); });
  ASSERT_TRUE(video.has_value()) << error;
  // The two continuation frames repeat the first picture, and the palette change repeats the
  // second.
  const std::vector<RgbPicture> expected = {shown(first), shown(first), shown(first), shown(second),
                                            shown(second)};
  EXPECT_TRUE(pictures == expected) << pictures.size() << " frames";
  fs::remove(path);
}

}  // namespace
}  // namespace mode13::host
