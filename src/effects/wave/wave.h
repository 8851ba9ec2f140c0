// The wave effect: three drifting circular wave sources, mirrored into four quarters.
#pragma once

#include <array>
#include <cstdint>

#include "effects/effect.h"
#include "effects/wave/wave_palette.h"
#include "gfx/frame.h"

namespace mode13 {

// Each map is 204 rows of 320 bytes at the start of a 4095-paragraph block; cell (row R, column X)
// is byte 320 * R + X. The rows and columns are symmetric about the centre pairs (rows 101 and
// 102, columns 159 and 160), which hold distance index 0.
constexpr int waveMapWidth = 320;
constexpr int waveMapRows = 204;
constexpr int waveMapBytes = waveMapWidth * waveMapRows;  // 65280; the block's last 240 are unused
constexpr uint16_t waveMapParagraphs = 4095;

// Where a wave source sits: x in 0 to 160, y in 0 to 100 (the top-left quarter and its edges).
struct WaveSource {
  int16_t x = 0;
  int16_t y = 0;
  friend bool operator==(const WaveSource&, const WaveSource&) = default;
};

// Source 1 draws the saw-tooth rings of distanceMap; sources 2 and 3 the ripples of cosineMap.
using WaveSources = std::array<WaveSource, 3>;

// Module state; starts at zero (no maps, phases 0, frame count 0) when the program is loaded.
struct WaveState {
  uint8_t* distanceMap = nullptr;  // cell = trunc(5 d) mod 256
  uint8_t* cosineMap = nullptr;    // cell = trunc(90 cos(d / 9.5)), a two's-complement byte
  FrameBuffer target = nullptr;    // the drawing target handed to prepareWaveMaps
  // Radians, single precision; never reset, so a later run continues the motion.
  std::array<float, 6> wavePhase = {};
  uint16_t waveFrameCount = 0;  // +1 per frame, wrapping; its low 8 bits cycle the colours
};
extern WaveState waveState;

// Builds the two lookup maps (floating point, once); 0 on success, -1 when a block is refused
// (a first block obtained stays allocated). Called by the shell at start-up, in text mode.
int16_t prepareWaveMaps(FrameBuffer frameBuffer);

// Fills both maps (waveMapBytes each) from the distance d of every cell to the centre.
void buildWaveMaps(uint8_t* distanceMap, uint8_t* cosineMap);

// Only after prepareWaveMaps succeeded.
EffectResult runWave();

// One frame: advances the phases and the frame count, draws, presents.
void stepWave();

// Adds one frame's increment to each of the six phases.
void advanceWavePhases(std::array<float, 6>& phase);

// The three source positions for a set of phases.
WaveSources waveSourcesAt(const std::array<float, 6>& phase);

// Draws the whole frame into the drawing target: the top-left quarter from the maps, mirrored
// to the right, then the upper half mirrored downward. Only the low 8 bits of frameCount count.
void renderWave(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                int16_t frameCount);

void resetWaveState();

}  // namespace mode13
