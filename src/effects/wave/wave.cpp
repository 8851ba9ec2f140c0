// The wave effect: its two lookup maps, the drifting sources, the mirrored interference picture
// and the effect loop.
#include "effects/wave/wave.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "services/dos_memory.h"
#include "services/handlers.h"

namespace mode13 {

WaveState waveState;

namespace {

// The centre pairs of the maps: distance index 0 sits at rows 101, 102 and columns 159, 160.
constexpr int centreRowAbove = 101;
constexpr int centreRowBelow = 102;
constexpr int centreColumnLeft = 159;
constexpr int centreColumnRight = 160;
constexpr int largestRowIndex = 102;
constexpr int largestColumnIndex = 160;

constexpr double ringsPerDistance = 5.0;
constexpr double rippleAmplitude = 90.0;
constexpr double rippleWavelength = 9.5;

// At 1193.182 ticks per second a new frame starts after more than 60 ticks (51.1 ms); starting
// the count above that lets the first frame follow at once.
constexpr uint16_t waveTimerDivisor = 1000;
constexpr uint16_t ticksBeforeFirstFrame = 100;
constexpr uint16_t ticksPerFrame = 60;

// Radians per frame, each the double nearest to its fraction; the phases themselves stay single
// precision, so every sum is rounded back to float.
constexpr std::array<double, 6> phaseIncrement = {
    2.0 / 225.0,  // source 2, x (sine)
    -1.0 / 90.0,  // source 2, y (cosine)
    1.0 / 45.0,   // source 1, x (cosine)
    -1.0 / 90.0,  // source 1, y (sine)
    1.0 / 30.0,   // source 3, x (cosine)
    -1.0 / 60.0,  // source 3, y (sine)
};

constexpr double sourceCentreX = 80.0;  // x swings over 0 to 160
constexpr double sourceCentreY = 50.0;  // y swings over 0 to 100
constexpr int16_t largestSourceX = 160;
constexpr int16_t largestSourceY = 100;

constexpr int quarterWidth = frameWidth / 2;    // 160
constexpr int quarterHeight = frameHeight / 2;  // 100

// A map value kept modulo 256: the distance rings wrap, the ripples are two's-complement bytes.
uint8_t lowByte(int32_t value) {
  return static_cast<uint8_t>(value & 0xFF);
}

int mapCell(int row, int column) {
  return waveMapWidth * row + column;
}

// Positions only ever come from waveSourcesAt, which keeps them on the quarter; the clamp makes
// sure a caller's stray position cannot read past the end of a map.
int16_t clampSource(int16_t value, int16_t largest) {
  return std::clamp<int16_t>(value, 0, largest);
}

// Conversion toward zero, as the source positions are defined.
int16_t truncateToInt16(double value) {
  return static_cast<int16_t>(value);
}

// Sixteen pixels at a time as byte lanes: a lane's sum wraps modulo 256 on its own, as the
// pixels do. The compilers make one SIMD register of it wherever there is one (SSE2 natively,
// SIMD128 in the page), and two 64-bit halves where there is not.
using PixelLanes = uint8_t __attribute__((vector_size(16)));
constexpr int pixelsPerLanes = static_cast<int>(sizeof(PixelLanes));
static_assert(quarterWidth % pixelsPerLanes == 0);

PixelLanes loadLanes(const uint8_t* bytes) {
  PixelLanes lanes;
  std::memcpy(&lanes, bytes, sizeof lanes);
  return lanes;
}

void storeLanes(uint8_t* bytes, PixelLanes lanes) {
  std::memcpy(bytes, &lanes, sizeof lanes);
}

// The sixteen pixels in the opposite order in memory: the bytes of each 32-bit lane reversed by
// shifts, then the four lanes. Only a whole-lane shuffle is one that every SIMD set has (SSE2
// has no byte shuffle, and gcc takes a shuffle of narrower lanes apart lane by lane).
using WordLanes = uint16_t __attribute__((vector_size(16)));
using DwordLanes = uint32_t __attribute__((vector_size(16)));

PixelLanes reverseLanes(PixelLanes lanes) {
  auto words = reinterpret_cast<WordLanes>(lanes);
  words = static_cast<WordLanes>(words << 8 | words >> 8);
  auto dwords = reinterpret_cast<DwordLanes>(words);
  dwords = dwords << 16 | dwords >> 16;
  return reinterpret_cast<PixelLanes>(__builtin_shufflevector(dwords, dwords, 3, 2, 1, 0));
}

// One row of the top-left quarter, read with ascending map offsets: offset j of the row belongs to
// screen column 159 - j, whose mirror is column 160 + j. The right half takes the sums as read,
// the left half the same sixteen pixels reversed; the row's mirror in the lower half takes both.
void renderMirroredRows(uint8_t* upperRow, uint8_t* lowerRow, const uint8_t* rings,
                        const uint8_t* ripplesA, const uint8_t* ripplesB, PixelLanes colourShift) {
  constexpr int leftLanes = quarterWidth - pixelsPerLanes;
  for (int j = 0; j < quarterWidth; j += pixelsPerLanes) {
    const PixelLanes sum =
        colourShift + loadLanes(rings + j) + loadLanes(ripplesA + j) + loadLanes(ripplesB + j);
    const PixelLanes reversed = reverseLanes(sum);
    storeLanes(upperRow + quarterWidth + j, sum);
    storeLanes(upperRow + leftLanes - j, reversed);
    storeLanes(lowerRow + quarterWidth + j, sum);
    storeLanes(lowerRow + leftLanes - j, reversed);
  }
}

}  // namespace

void buildWaveMaps(uint8_t* distanceMap, uint8_t* cosineMap) {
  // Each (n, m) lands in the four mirrored cells; where the quadrants meet (the centre rows and
  // columns) the later, smaller index overwrites, so index 1 never survives.
  for (int n = largestRowIndex; n >= 0; --n) {
    for (int m = largestColumnIndex; m >= 0; --m) {
      const auto d = static_cast<float>(std::sqrt(static_cast<double>(n * n + m * m)));
      const double distance = static_cast<double>(d);
      const uint8_t distanceCell = lowByte(static_cast<int32_t>(ringsPerDistance * distance));
      const uint8_t cosineCell =
          lowByte(static_cast<int32_t>(rippleAmplitude * std::cos(distance / rippleWavelength)));
      const int cells[4] = {
          mapCell(centreRowAbove + n, centreColumnLeft + m),
          mapCell(centreRowAbove + n, centreColumnRight - m),
          mapCell(centreRowBelow - n, centreColumnLeft + m),
          mapCell(centreRowBelow - n, centreColumnRight - m),
      };
      for (const int cell : cells) {
        distanceMap[cell] = distanceCell;
        cosineMap[cell] = cosineCell;
      }
    }
  }
}

int16_t prepareWaveMaps(FrameBuffer frameBuffer) {
  waveState.target = frameBuffer;
  waveState.distanceMap = allocateParagraphs(waveMapParagraphs);
  if (waveState.distanceMap == nullptr) return -1;
  waveState.cosineMap = allocateParagraphs(waveMapParagraphs);
  if (waveState.cosineMap == nullptr) return -1;
  buildWaveMaps(waveState.distanceMap, waveState.cosineMap);
  return 0;
}

void advanceWavePhases(std::array<float, 6>& phase) {
  for (size_t i = 0; i < phase.size(); ++i) {
    phase[i] = static_cast<float>(static_cast<double>(phase[i]) + phaseIncrement[i]);
  }
}

WaveSources waveSourcesAt(const std::array<float, 6>& phase) {
  const auto swingX = [](double wave) {
    return truncateToInt16(sourceCentreX + sourceCentreX * wave);
  };
  const auto swingY = [](double wave) {
    return truncateToInt16(sourceCentreY + sourceCentreY * wave);
  };
  const auto angle = [&](int i) { return static_cast<double>(phase[i]); };
  return {{
      {swingX(std::cos(angle(2))), swingY(std::sin(angle(3)))},
      {swingX(std::sin(angle(0))), swingY(std::cos(angle(1)))},
      {swingX(std::cos(angle(4))), swingY(std::sin(angle(5)))},
  }};
}

void renderWave(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t x3, int16_t y3,
                int16_t frameCount) {
  const auto origin = [](int16_t x, int16_t y) {
    return waveMapWidth * clampSource(y, largestSourceY) + clampSource(x, largestSourceX);
  };
  const uint8_t* rings = waveState.distanceMap + origin(x1, y1);
  const uint8_t* ripplesA = waveState.cosineMap + origin(x2, y2);
  const uint8_t* ripplesB = waveState.cosineMap + origin(x3, y3);
  // The low 8 bits of the frame count, in every lane.
  const PixelLanes colourShift = PixelLanes{} + lowByte(frameCount);
  uint8_t* const target = waveState.target;

  for (int y = 0; y < quarterHeight; ++y) {
    const int offset = waveMapWidth * y;
    renderMirroredRows(target + frameWidth * y, target + frameWidth * (frameHeight - 1 - y),
                       rings + offset, ripplesA + offset, ripplesB + offset, colourShift);
  }
}

void stepWave() {
  advanceWavePhases(waveState.wavePhase);
  waveState.waveFrameCount = static_cast<uint16_t>(waveState.waveFrameCount + 1);
  const WaveSources sources = waveSourcesAt(waveState.wavePhase);
  renderWave(sources[0].x, sources[0].y, sources[1].x, sources[1].y, sources[2].x, sources[2].y,
             static_cast<int16_t>(waveState.waveFrameCount));
  presentFrame(waveState.target, frameDwords, 0);
}

EffectResult runWave() {
  setPalette(wavePalette);
  setTimerDivisor(waveTimerDivisor);
  setTickCount(ticksBeforeFirstFrame);
  for (;;) {
    // The reset comes before the frame, so the frame's own time counts toward the next interval.
    const bool frameDue = tickCount() > ticksPerFrame;
    if (frameDue) {
      setTickCount(0);
      stepWave();
    }
    // Tested after every pass, whether or not it drew a frame.
    const bool escHeld = keyDown(scanEsc) != 0;
    const bool spaceHeld = keyDown(scanSpace) != 0;
    if (spaceHeld) return EffectResult::Advance;
    if (escHeld) return EffectResult::Quit;
    // Between frames a pass is its three polls; the machine makes the ones that would find the
    // same at once, which is most of the thousands a frame waits through.
    if (!frameDue) repeatUnchangedPasses(3);
  }
}

void resetWaveState() {
  waveState = WaveState{};
}

}  // namespace mode13
