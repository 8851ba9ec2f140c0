// The tunnel effect: a winding flight through a textured tunnel, steered by the arrow keys.
#pragma once

#include "gfx/frame.h"
#include "shell/shell.h"

namespace mode13 {

EffectResult runTunnel(FrameBuffer frameBuffer);

void resetTunnelState();

}  // namespace mode13
