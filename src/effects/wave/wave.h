// The wave effect: three drifting circular wave sources, mirrored into four quarters.
#pragma once

#include <cstdint>

#include "gfx/frame.h"
#include "shell/shell.h"

namespace mode13 {

// Builds the two lookup maps (floating point, once); 0 on success, -1 when a block is refused.
int16_t prepareWaveMaps(FrameBuffer frameBuffer);

// Only after prepareWaveMaps succeeded.
EffectResult runWave();

void resetWaveState();

}  // namespace mode13
