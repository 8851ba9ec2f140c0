// The wave picture computed the plain way, pixel by pixel as it is defined: the oracle for the
// optimised renderer and for the frames that the effect presents.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/wave/wave.h"

namespace mode13::wavetest {

// Owned maps and frame for tests that run without DOS blocks: waveState points at them while
// the fixture lives.
struct WaveFixture {
  std::vector<uint8_t> distance = std::vector<uint8_t>(waveMapBytes);
  std::vector<uint8_t> cosine = std::vector<uint8_t>(waveMapBytes);
  std::vector<uint8_t> frame = std::vector<uint8_t>(65520, 0xCD);

  WaveFixture() {
    resetWaveState();
    buildWaveMaps(distance.data(), cosine.data());
    waveState.distanceMap = distance.data();
    waveState.cosineMap = cosine.data();
    waveState.target = frame.data();
  }
  ~WaveFixture() { resetWaveState(); }
  WaveFixture(const WaveFixture&) = delete;
  WaveFixture& operator=(const WaveFixture&) = delete;
};

inline std::vector<uint8_t> referenceWaveFrame(const uint8_t* distanceMap, const uint8_t* cosineMap,
                                               const WaveSources& s, int frameCount) {
  std::vector<uint8_t> frame(64000);
  const int o1 = 320 * s[0].y + s[0].x;
  const int o2 = 320 * s[1].y + s[1].x;
  const int o3 = 320 * s[2].y + s[2].x;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) {
      const int k = 320 * y + 159 - x;
      const int value =
          (frameCount & 0xFF) + distanceMap[o1 + k] + cosineMap[o2 + k] + cosineMap[o3 + k];
      frame[320 * y + x] = static_cast<uint8_t>(value % 256);
      frame[320 * y + 319 - x] = static_cast<uint8_t>(value % 256);
    }
  }
  for (int y = 0; y < 100; ++y) std::memcpy(&frame[320 * (199 - y)], &frame[320 * y], 320);
  return frame;
}

}  // namespace mode13::wavetest
