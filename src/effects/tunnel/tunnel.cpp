// The tunnel effect: ring perspective, the randomly steered path, the texture scroll and the
// arrow keys that change the perspective while it flies.
#include "effects/tunnel/tunnel.h"

#include "effects/tunnel/textures.h"
#include "gfx/random.h"
#include "services/handlers.h"

namespace mode13 {

TunnelState tunnelState;

namespace {

constexpr int nearestRing = ringCount - 1;  // 147: the frame border, never moved

// Steering lasts 1 to 50 steps; each step is -1, 0 or 1 with -1 the most frequent, since the
// masked value 3 folds onto 0.
constexpr int16_t steerCountdownRange = 50;
constexpr uint16_t steerCountdownMask = 0x3F;
constexpr int16_t steerRange = 3;
constexpr uint16_t steerMask = 3;

constexpr int frameHalfWidth = frameWidth / 2;
constexpr int frameHalfHeight = frameHeight / 2;

void setWallRows(int row) {
  for (int wall = 0; wall < tunnelWallCount; ++wall)
    wallTextureRow[wall] = tunnelState.wallTextureBase[wall] + row * wallTextureWidth;
}

int16_t drawSteer() {
  return static_cast<int16_t>(randomBelow(steerRange, steerMask) - 1);
}

}  // namespace

void setTunnelPerspective(int16_t ringSpacing, int16_t nearDepth) {
  for (int ring = 0; ring < ringCount; ++ring) {
    // Positive depths (at least 10) and positive numerators: the division is a floor.
    const int depth = nearDepth + ringSpacing * (nearestRing - ring);
    ringHalfWidth[ring] = static_cast<int16_t>(frameHalfWidth * nearDepth / depth);
    ringHalfHeight[ring] = static_cast<int16_t>(frameHalfHeight * nearDepth / depth);
  }
}

void stepTunnelPath() {
  const int16_t arrivingX = ringOffsetX[nearestRing - 1];
  const int16_t arrivingY = ringOffsetY[nearestRing - 1];
  for (int ring = nearestRing - 1; ring >= 1; --ring) {
    ringOffsetX[ring] = static_cast<int16_t>(ringOffsetX[ring - 1] - arrivingX);
    ringOffsetY[ring] = static_cast<int16_t>(ringOffsetY[ring - 1] - arrivingY);
  }
  ringOffsetX[0] = static_cast<int16_t>(ringOffsetX[0] - arrivingX);
  ringOffsetY[0] = static_cast<int16_t>(ringOffsetY[0] - arrivingY);

  if (--tunnelState.steerCountdown < 0) {
    tunnelState.steerCountdown =
        static_cast<int16_t>(randomBelow(steerCountdownRange, steerCountdownMask));
    tunnelState.steerX = drawSteer();
    tunnelState.steerY = drawSteer();
  }
  ringOffsetX[0] = static_cast<int16_t>(ringOffsetX[0] + tunnelState.steerX);
  ringOffsetY[0] = static_cast<int16_t>(ringOffsetY[0] + tunnelState.steerY);
}

void initTunnel(FrameBuffer frameBuffer) {
  tunnelState.wallTextureBase[wallIndex(TunnelWall::Left)] = sideWallTexture.data();
  tunnelState.wallTextureBase[wallIndex(TunnelWall::Right)] = sideWallTexture.data();
  tunnelState.wallTextureBase[wallIndex(TunnelWall::Ceiling)] = ceilingTexture.data();
  tunnelState.wallTextureBase[wallIndex(TunnelWall::Floor)] = floorTexture.data();
  tunnelTarget = frameBuffer;
  seedRandom();
  tunnelState.steerCountdown = 0;  // the first step draws new steering values
  ringOffsetX = {};
  ringOffsetY = {};
  for (int step = 0; step < ringCount; ++step) stepTunnelPath();  // start fully curved
  setTunnelPerspective(startRingSpacing, startNearDepth);
}

void drawTunnelRings() {
  // Gap i shows row (scrollRow + i) mod 147: first the rows from scrollRow to 146, then the
  // texture wraps to row 0 for the nearer gaps.
  int gap = 0;
  setWallRows(tunnelState.scrollRow);
  for (int row = tunnelState.scrollRow; gap < ringGapCount && row < wallTextureCycle; ++row)
    drawTunnelRing(static_cast<int16_t>(gap++));
  setWallRows(0);
  for (int row = 0; gap < ringGapCount && row < tunnelState.scrollRow; ++row)
    drawTunnelRing(static_cast<int16_t>(gap++));
}

void drawTunnelFrame() {
  drawTunnelRings();
  stepTunnelPath();
  if (--tunnelState.scrollRow < 0) tunnelState.scrollRow = wallTextureCycle - 1;
  presentFrame(tunnelTarget, frameDwords, 0);  // no wait for the retrace
}

EffectResult runTunnel(FrameBuffer frameBuffer) {
  initTunnel(frameBuffer);
  int16_t ringSpacing = startRingSpacing;
  int16_t nearDepth = startNearDepth;
  setTimerDivisor(tunnelTimerDivisor);
  setPalette(tunnelPalette);
  for (;;) {
    drawTunnelFrame();
    // Each held key repeats its change once per frame, in this order, up to its limit.
    if (keyDown(scanUp) && ringSpacing < maxRingSpacing) {
      ++ringSpacing;
      setTunnelPerspective(ringSpacing, nearDepth);
    }
    if (keyDown(scanDown) && ringSpacing > minRingSpacing) {
      --ringSpacing;
      setTunnelPerspective(ringSpacing, nearDepth);
    }
    if (keyDown(scanLeft) && nearDepth < maxNearDepth) {
      nearDepth = static_cast<int16_t>(nearDepth + nearDepthStep);
      setTunnelPerspective(ringSpacing, nearDepth);
    }
    if (keyDown(scanRight) && nearDepth >= minNearDepth + nearDepthStep) {
      nearDepth = static_cast<int16_t>(nearDepth - nearDepthStep);
      setTunnelPerspective(ringSpacing, nearDepth);
    }
    const bool quit = keyDown(scanEsc) != 0;
    const bool advance = keyDown(scanSpace) != 0;
    if (advance) return EffectResult::Advance;
    if (quit) return EffectResult::Quit;
  }
}

void resetTunnelState() {
  tunnelState = {};
  resetRingState();
}

}  // namespace mode13
