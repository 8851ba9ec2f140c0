// The textured edge walker: a four-cornered face painted by walking two opposite edges in
// lock-step and stretching one texture row over each 4-connected line between them.
#pragma once

#include <cstdint>

#include "gfx/frame.h"
#include "gfx/transform.h"

namespace mode13 {

// Walks one edge from its start to its end, one step along the longer axis per stepEdge.
struct EdgeStepper {
  int16_t x = 0;
  int16_t y = 0;
  int16_t steps = 0;  // the larger of deltaX and deltaY
  int16_t deltaX = 0;
  int16_t deltaY = 0;
  int16_t errorX = 0;
  int16_t errorY = 0;
  int16_t stepX = 0;  // -1, 0 or +1
  int16_t stepY = 0;
};

// Shared by fillTexturedQuad and drawTexturedLine; the effect sets target before drawing.
struct TexturedLineContext {
  FrameBuffer target = nullptr;       // 320 bytes per row
  const uint8_t* texelRow = nullptr;  // start of the row that the next line samples
  int16_t rowLength = 0;              // texels per texture row
};
extern TexturedLineContext lineContext;

void startEdge(int16_t x0, int16_t y0, int16_t x1, int16_t y1, EdgeStepper& stepper);
void stepEdge(EdgeStepper& stepper);

// The screen-space cross product of the face's first three corners, in 16 bits: positive when
// they run clockwise on the screen.
int16_t faceFacing(const Vertex* vertices, const int16_t* corners);

// Paints the face corners[0..3] of vertices with a w x h texture into lineContext.target;
// texel 0 is transparent. Texel row 0, column 0 lies at corner 0, columns run toward corner 1,
// rows toward the edge from corner 3 to corner 2. Always returns 1.
//
// The caller keeps every corner within columns 1 to 318 and rows 0 to 198: nothing is clipped.
// Each line reads past the end of its row into the next one, so the last row is never sampled
// (the lines stay on row h - 2 at most) and a texture smaller than 2 x 2 draws nothing: the
// texture's w * h bytes are never read outside.
int16_t fillTexturedQuad(const uint8_t* texture, int16_t w, int16_t h, const Vertex* vertices,
                         const int16_t* corners);

// One line from (x0, y0) to (x1, y1) into lineContext.target, stretching the row at
// lineContext.texelRow over it. A single point draws nothing.
void drawTexturedLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1);

// The same line, step by step as written first: the oracle for drawTexturedLine.
void drawTexturedLinePlain(int16_t x0, int16_t y0, int16_t x1, int16_t y1);

}  // namespace mode13
