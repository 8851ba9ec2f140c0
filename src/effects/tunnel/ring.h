// The tunnel's ring table and its rasteriser: the four textured walls between two consecutive
// rings, drawn with the span copiers and clipped to the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "gfx/frame.h"

namespace mode13 {

// Ring 0 is the farthest, ring 147 the nearest (always the frame border).
constexpr int ringCount = 148;
constexpr int ringGapCount = ringCount - 1;

// Half sizes in pixels and the centre's offset from the frame centre (x right, y down).
using RingColumn = std::array<int16_t, ringCount>;
extern RingColumn ringHalfWidth;
extern RingColumn ringHalfHeight;
extern RingColumn ringOffsetX;
extern RingColumn ringOffsetY;

// The walls in the order in which their per-wall positions are stored.
enum class TunnelWall : uint8_t { Left = 0, Right = 1, Ceiling = 2, Floor = 3 };
constexpr int tunnelWallCount = 4;
constexpr std::size_t wallIndex(TunnelWall wall) {
  return static_cast<std::size_t>(wall);
}

// Wall textures are 120 texels across the wall; their rows run along the tunnel.
constexpr int wallTextureWidth = 120;

// The first texel of the texture row that the next ring gap shows, per wall; every
// drawTunnelRing advances all four by one row.
extern std::array<const uint8_t*, tunnelWallCount> wallTextureRow;

// The frame that the walls are drawn into.
extern FrameBuffer tunnelTarget;

// Ring rectangle edges: first column, the column past the last, first row, last row.
int16_t ringLeft(int ring);
int16_t ringRight(int ring);
int16_t ringTop(int ring);
int16_t ringBottom(int ring);

// The four walls between far ring i and near ring i + 1, shaded by floor(i / 16); then every
// wallTextureRow moves one row on.
void drawTunnelRing(int16_t gap);

// One wall from the near ring's edge to the far ring's; spanDest is its first pixel. Lengths are
// row widths (floor, ceiling) or column heights (side walls) at the near and the far ring.
void drawFloorWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                   int16_t farLength, uint8_t colourOffset);
void drawCeilingWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                     int16_t farLength, uint8_t colourOffset);
void drawLeftWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                  int16_t farLength, uint8_t colourOffset);
void drawRightWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                   int16_t farLength, uint8_t colourOffset);

void resetRingState();

}  // namespace mode13
