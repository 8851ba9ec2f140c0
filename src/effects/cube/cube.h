// The cube effect: a textured box spinning over the star field. Also owns objectPalette, the
// palette of the cube, the stars and the balls.
#pragma once

#include "gfx/frame.h"
#include "shell/shell.h"

namespace mode13 {

extern const Palette objectPalette;

EffectResult runCube(FrameBuffer frameBuffer);

void resetCubeState();

}  // namespace mode13
