// The star field behind the cube and the balls: 100 stars streaming out of the centre, drawn
// incrementally into the backdrop buffer as two-pixel streaks.
#pragma once

#include <cstdint>

#include "gfx/frame.h"
#include "gfx/transform.h"

namespace mode13 {

// A star's head position of the previous frame, where its tail is drawn.
struct StarTrail {
  int16_t x = 0;
  int16_t y = 0;
};
static_assert(sizeof(StarTrail) == 4);

constexpr int starCount = 100;

struct Starfield {
  FrameBuffer backdrop = nullptr;  // the shell's backdropBuffer, kept by initStarfield
  Vertex* stars = nullptr;         // 100 records in a block of 101 paragraphs
  StarTrail* trails = nullptr;     // 100 records in a block of 26 paragraphs
};
extern Starfield starfield;

// 0 on success, -1 when either array's memory is refused.
int16_t initStarfield(FrameBuffer backdrop);
// One animation step: erase last frame's pixels, move, draw.
void updateStarfield();
// 0 when the pixel was written, 1 when it was rejected.
int16_t plotStar(int16_t x, int16_t y, int16_t z, int16_t colour);
void eraseStar(int16_t x, int16_t y);

void resetStarfieldState();

}  // namespace mode13
