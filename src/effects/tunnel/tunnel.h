// The tunnel effect: a winding flight through a textured tunnel, steered by the arrow keys.
#pragma once

#include <array>
#include <cstdint>

#include "effects/effect.h"
#include "effects/tunnel/ring.h"
#include "gfx/frame.h"

namespace mode13 {

// The tunnel's module state; all of it 0 when the program is loaded.
struct TunnelState {
  int16_t steerX = 0;  // -1, 0 or 1: the path step of each new far ring
  int16_t steerY = 0;
  int16_t steerCountdown = 0;  // further path steps that keep the steering values
  int16_t scrollRow = 0;       // 0 to 146: the texture row of ring gap 0; kept between runs
  std::array<const uint8_t*, tunnelWallCount> wallTextureBase = {};
};
extern TunnelState tunnelState;

// Start and limits of the two perspective parameters.
constexpr int16_t startRingSpacing = 8;
constexpr int16_t minRingSpacing = 4;
constexpr int16_t maxRingSpacing = 30;
constexpr int16_t startNearDepth = 60;
constexpr int16_t minNearDepth = 10;
constexpr int16_t maxNearDepth = 200;
constexpr int16_t nearDepthStep = 10;

constexpr uint16_t tunnelTimerDivisor = 30000;

// Runs until Esc or Space is held: Advance for Space (also with Esc), Quit for Esc.
EffectResult runTunnel(FrameBuffer frameBuffer);

// A fresh, fully curved path at the start perspective, drawn into frameBuffer. Seeds the
// generator; scrollRow is kept.
void initTunnel(FrameBuffer frameBuffer);

// Ring half sizes for rings ringSpacing apart in depth, the nearest at nearDepth.
void setTunnelPerspective(int16_t ringSpacing, int16_t nearDepth);

// Every ring one place nearer, the path re-expressed about the ring that reaches the viewer,
// and a new far ring one steering step from the one behind it.
void stepTunnelPath();

// The 147 ring gaps far to near, each showing texture row (scrollRow + gap) mod 147.
void drawTunnelRings();

// drawTunnelRings, one path step, one texture row on, then the frame shown.
void drawTunnelFrame();

void resetTunnelState();

}  // namespace mode13
