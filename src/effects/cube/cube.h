// The cube effect: a textured box spinning over the star field. Also owns objectPalette, the
// palette of the cube, the stars and the balls.
#pragma once

#include <cstdint>

#include "effects/effect.h"
#include "gfx/frame.h"
#include "gfx/transform.h"

namespace mode13 {

extern const Palette objectPalette;

constexpr int cubeCornerCount = 8;
constexpr int cubeFaceCount = 6;

struct CubeState {
  int32_t scale = 0;          // handed to resetMatrix: 512 is 1:1
  int16_t textureWidth = 0;   // also the box's first size along x
  int16_t textureHeight = 0;  // also the box's first size along y and z
  int16_t angleX = 0;         // copied from the spin counters every frame
  int16_t angleY = 0;
  int16_t angleZ = 0;
  const uint8_t* faceTextures[cubeFaceCount] = {};  // in face order
};
extern const CubeState cubeStateInit;

// The box's corners, model coordinates from buildCubeCorners, view and screen coordinates from
// transformCube. They keep their last values after the effect.
extern Vertex cubeCorners[cubeCornerCount];

// Four corner indices per face, in the order that fillTexturedQuad walks them.
extern const int16_t cubeFaces[cubeFaceCount][4];

EffectResult runCube(FrameBuffer frameBuffer);

// One frame: the stars move, the backdrop is copied in, the far faces are painted, then the
// near ones over them, and the frame is shown.
void drawCubeFrame(FrameBuffer frameBuffer, CubeState& state);

// drawCubeFrame without showing the frame.
void renderCubeFrame(FrameBuffer frameBuffer, CubeState& state);

// Rebuilds transformMatrix, then transforms and projects the eight corners.
void transformCube(Vertex* corners, int16_t angleX, int16_t angleY, int16_t angleZ, int32_t scale);

// Model coordinates for a box of the given edge lengths (an odd length loses its half).
void buildCubeCorners(Vertex* corners, int16_t sizeX, int16_t sizeY, int16_t sizeZ);

void resetCubeState();

}  // namespace mode13
