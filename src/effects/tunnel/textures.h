// The tunnel's built-in look: its three wall textures and tunnelPalette.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/frame.h"

namespace mode13 {

// 120 columns across the wall by 148 rows along the tunnel, row-major. Rows 0 to 146 are the
// texture's cycle; row 147 repeats row 0, for the one texel past row 146 that a span stretched
// beyond twice its run reads. Every texel lies in the first half of a 32-entry palette band, so
// that the depth shading (up to +9) keeps it in its band, and none is 0.
constexpr int wallTextureRows = 148;
constexpr int wallTextureCycle = 147;
constexpr int wallTextureBytes = 120 * wallTextureRows;  // 17760
using WallTexture = std::array<uint8_t, wallTextureBytes>;

// Side walls: a dark brown ramp, a chain of six teal spheres, four scalloped purple stripes.
extern const WallTexture sideWallTexture;
// Ceiling: dark brown grain streaking along the tunnel.
extern const WallTexture ceilingTexture;
// Floor: two dark red discs along its middle in orange-brown concentric arcs.
extern const WallTexture floorTexture;

// Entries 0 to 31 black, then seven bands of 32 entries, each brightening with the index:
// orange brown, dark brown, grey, dark red, blue, purple, teal.
extern const Palette tunnelPalette;

}  // namespace mode13
