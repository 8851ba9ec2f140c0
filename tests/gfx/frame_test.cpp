// Block fills, copies and presentation into the VGA window.
#include "gfx/frame.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/machine.h"
#include "services/platform.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

host::MachineOptions quickMachine() {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  return options;
}

TEST(FillDwords, StoresTheValueCountTimesAndNothingElse) {
  std::vector<uint8_t> block(16, 0xAA);
  // A count of zero must leave even the first dword alone, so all 16 bytes keep their 0xAA.
  fillDwords(block.data(), 0, 0x11223344);
  EXPECT_EQ(block, std::vector<uint8_t>(16, 0xAA));
  fillDwords(block.data(), 2, 0x11223344);
  // The count is in dwords and each is stored low byte first: 2 of them cover bytes 0 to 7, and
  // the other 8 bytes show any overrun.
  EXPECT_EQ(block, (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11, 0xAA, 0xAA,
                                         0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(CopyFrame, CopiesExactlyTheCountedUnits) {
  std::vector<uint8_t> source(65520), destination(65520, 0);
  // The pattern gives 1 at index 0 and again at 64000, so a stray copy of either byte would show
  // against the zeroed destination.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  copyFrame(destination.data(), source.data(), 0);
  EXPECT_EQ(destination[0], 0);
  copyFrame(destination.data(), source.data(), frameDwords);
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + frameBytes, destination.begin()));
  EXPECT_EQ(destination[frameBytes], 0);
}

TEST(PresentFrame, ShowsTheFrameAndNothingBehindIt) {
  host::Machine machine(quickMachine());
  FrameBuffer frame = allocateParagraphs(4095);
  ASSERT_NE(frame, nullptr);
  // 4095 paragraphs of 16 bytes are 65520 bytes, or 16380 dwords, so this clears the spare bytes
  // as well as the picture.
  fillDwords(frame, 16380, 0);
  frame[320 * 199 + 319] = 42;
  frame[frameBytes] = 7;  // behind the frame, in the block's spare bytes

  std::vector<uint8_t> shown;
  machine.onFramePresented([&](const host::PresentedFrame& presented) {
    shown.assign(presented.pixels, presented.pixels + frameBytes);
  });
  setVideoMode(videoModeGraphics);
  presentFrame(frame, frameDwords, 0);

  EXPECT_EQ(machine.framesPresented(), 1u);
  ASSERT_EQ(shown.size(), size_t{frameBytes});
  EXPECT_EQ(shown[63999], 42) << "bottom-right corner";
  // The 7 placed behind the frame must not reach the window, whose byte at this offset is still 0.
  EXPECT_EQ(realModePointer(0xA000, 0)[frameBytes], 0);
}

TEST(PresentFrame, ClearingTheWindowShowsEntryZeroEverywhere) {
  host::Machine machine(quickMachine());
  setVideoMode(videoModeGraphics);
  uint8_t* vga = realModePointer(0xA000, 0);
  // The byte value wraps every 256 pixels, so only 250 of the 64000 are zero before the fill.
  for (int i = 0; i < frameBytes; ++i) vga[i] = static_cast<uint8_t>(i);
  fillDwords(vga, frameDwords, 0);
  EXPECT_EQ(std::count(vga, vga + frameBytes, 0), frameBytes);
}

TEST(PresentFrameSynced, PresentsAtMostOneFramePerRetrace) {
  host::Machine machine(quickMachine());
  FrameBuffer frame = allocateParagraphs(4095);
  ASSERT_NE(frame, nullptr);
  setVideoMode(videoModeGraphics);
  std::vector<double> times;
  machine.onFramePresented(
      [&](const host::PresentedFrame& presented) { times.push_back(presented.seconds); });
  for (int i = 0; i < 5; ++i) presentFrameSynced(frame, frameDwords, 0);
  ASSERT_EQ(times.size(), 5u);
  // One retrace period is about 14.3 ms. Unsynced frames would lie closer together and a missed
  // retrace would give about 28.5 ms, both outside the 1 ms tolerance.
  for (size_t i = 1; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 1 / 70.086, 0.001)
        << "between frames " << i << " and " << i + 1;
  }
}

TEST(SetPalette, LoadsAllEntries) {
  host::Machine machine(quickMachine());
  Palette palette{};
  // VGA DAC components have 6 bits, so values stay within 0 to 63 and can be compared unchanged.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 64);
  setPalette(palette);
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), machine.dac()));
}

}  // namespace
}  // namespace mode13
