// The ball cluster effect: 22 shaded balls spinning over the star field, changing shape.
#pragma once

#include "gfx/frame.h"
#include "shell/shell.h"

namespace mode13 {

EffectResult runBalls(FrameBuffer frameBuffer);

void resetBallsState();

}  // namespace mode13
