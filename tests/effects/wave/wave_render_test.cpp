// The source paths and the renderer: the first frames' positions, the optimised loop against the
// plain one, the mirror symmetry and the value over a common centre.
#include <gtest/gtest.h>

#include <vector>

#include "effects/wave/reference_wave.h"
#include "effects/wave/wave.h"

namespace mode13 {
namespace {

using wavetest::referenceWaveFrame;
using wavetest::WaveFixture;

std::vector<uint8_t> shownPart(const WaveFixture& f) {
  return {f.frame.begin(), f.frame.begin() + 64000};
}

void render(const WaveSources& s, int16_t frameCount) {
  renderWave(s[0].x, s[0].y, s[1].x, s[1].y, s[2].x, s[2].y, frameCount);
}

TEST(WaveSources, FirstTwoFramesAfterProgramStart) {
  std::array<float, 6> phase = {};
  advanceWavePhases(phase);
  EXPECT_EQ(waveSourcesAt(phase), (WaveSources{{{159, 49}, {80, 99}, {159, 49}}}));
  advanceWavePhases(phase);
  EXPECT_EQ(waveSourcesAt(phase), (WaveSources{{{159, 48}, {81, 99}, {159, 48}}}));
}

TEST(RenderWave, MatchesThePlainLoop) {
  WaveFixture f;
  const struct {
    WaveSources sources;
    int16_t frameCount;
  } cases[] = {
      {{{{159, 49}, {80, 99}, {159, 49}}}, 1},
      {{{{0, 0}, {160, 100}, {37, 3}}}, 0x1234},  // only the low 8 bits colour
      {{{{160, 100}, {0, 0}, {80, 50}}}, -1},
      {{{{5, 1}, {150, 2}, {99, 100}}}, 200},
  };
  for (const auto& c : cases) {
    render(c.sources, c.frameCount);
    EXPECT_EQ(shownPart(f),
              referenceWaveFrame(f.distance.data(), f.cosine.data(), c.sources, c.frameCount))
        << "frame count " << c.frameCount;
  }
  // The 1520 bytes behind the picture are never written.
  for (size_t i = 64000; i < f.frame.size(); ++i) ASSERT_EQ(f.frame[i], 0xCD) << i;
}

TEST(RenderWave, EveryPixelEqualsItsThreeMirrors) {
  WaveFixture f;
  render({{{23, 71}, {140, 8}, {61, 97}}}, 77);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t pixel = f.frame[320 * y + x];
      ASSERT_EQ(pixel, f.frame[320 * y + 319 - x]) << x << "," << y;
      ASSERT_EQ(pixel, f.frame[320 * (199 - y) + x]) << x << "," << y;
      ASSERT_EQ(pixel, f.frame[320 * (199 - y) + 319 - x]) << x << "," << y;
    }
  }
}

// Sources at (x, y) put their centres on columns x - 1 and x, rows 101 - y and 102 - y.
TEST(RenderWave, CommonCentreAddsRingsAndBothRipples) {
  WaveFixture f;
  render({{{80, 50}, {80, 50}, {80, 50}}}, 0);
  for (int y : {51, 52}) {
    for (int x : {79, 80}) EXPECT_EQ(f.frame[320 * y + x], 180) << x << "," << y;
  }
  render({{{80, 50}, {80, 50}, {80, 50}}}, 3);
  EXPECT_EQ(f.frame[320 * 51 + 80], 183);
}

// Positions outside the quarter never occur; a stray one is held to the edge rather than read
// past the maps.
TEST(RenderWave, StrayPositionsAreHeldToTheQuarter) {
  WaveFixture f;
  render({{{-5, 300}, {400, -1}, {160, 100}}}, 9);
  EXPECT_EQ(shownPart(f), referenceWaveFrame(f.distance.data(), f.cosine.data(),
                                             {{{0, 100}, {160, 0}, {160, 100}}}, 9));
}

}  // namespace
}  // namespace mode13
