// The cube effect: the box's corners and faces, its frame, and the run from the zoom-in through
// the cycle of shapes to the closing shrink.
#include "effects/cube/cube.h"

#include "effects/cube/cube_textures.h"
#include "effects/cube/edge_walker.h"
#include "gfx/starfield.h"
#include "services/handlers.h"

namespace mode13 {

const CubeState cubeStateInit = {
    .scale = 0, .textureWidth = cubeTextureSize, .textureHeight = cubeTextureSize};

Vertex cubeCorners[cubeCornerCount];

// Faces 1 to 5 run clockwise on the screen when seen from outside; face 0 runs the other way.
const int16_t cubeFaces[cubeFaceCount][4] = {
    {0, 1, 2, 3},  // z = -hz
    {0, 1, 5, 4},  // y = +hy
    {1, 2, 6, 5},  // x = -hx
    {4, 5, 6, 7},  // z = +hz
    {2, 3, 7, 6},  // y = -hy
    {3, 0, 4, 7},  // x = +hx
};

namespace {

constexpr int16_t cubeDistance = 200;
constexpr int16_t cubeCentreX = 160;
constexpr int16_t cubeCentreY = 100;

// About 23.86 spin ticks a second: a full turn about each axis in about 10.7 seconds.
constexpr uint16_t cubeTimerDivisor = 50000;

constexpr int32_t zoomStep = 8;
constexpr int32_t fullScale = 512;
constexpr int32_t smallestScale = 8;

// Opposite faces share an image: plain, window, star, plain, window, star.
constexpr int faceTextureIndex[cubeFaceCount] = {2, 1, 0, 2, 1, 0};

// One phase of the shape cycle: a count n draws n - 1 frames, each after the size change.
struct ShapePhase {
  int16_t count;
  int16_t changeX, changeY, changeZ;
};
constexpr ShapePhase shapeCycle[] = {
    {80, 0, 0, 0}, {60, -1, 0, 0}, {40, 0, 0, 0}, {40, 0, 1, -1}, {40, 0, 0, -1}, {40, 0, 0, 0},
    {20, 1, 0, 1}, {40, 1, 0, 0},  {40, 0, 0, 0}, {20, 0, 0, 1},  {40, 0, -1, 1},
};

struct CornerSigns {
  int16_t x, y, z;
};
constexpr CornerSigns cornerSigns[cubeCornerCount] = {
    {1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1},
    {1, 1, 1},  {-1, 1, 1},  {-1, -1, 1},  {1, -1, 1},
};

void fillFace(const CubeState& state, int face) {
  fillTexturedQuad(state.faceTextures[face], state.textureWidth, state.textureHeight, cubeCorners,
                   cubeFaces[face]);
}

// Every phase of the cycle once; false when Esc or Space ended it early.
bool runShapeCycle(FrameBuffer frameBuffer, CubeState& state) {
  int16_t sizeX = state.textureWidth;
  int16_t sizeY = state.textureHeight;
  int16_t sizeZ = state.textureHeight;
  for (const ShapePhase& phase : shapeCycle) {
    const bool changesShape = phase.changeX != 0 || phase.changeY != 0 || phase.changeZ != 0;
    // A held key ends only the phase: each later phase tests again, so a key released in time
    // just shortens this one, and one still held leaves the rest of the cycle drawing nothing.
    for (int16_t counter = phase.count;;) {
      if (stopKeyHeld()) break;
      if (--counter == 0) break;
      sizeX = static_cast<int16_t>(sizeX + phase.changeX);
      sizeY = static_cast<int16_t>(sizeY + phase.changeY);
      sizeZ = static_cast<int16_t>(sizeZ + phase.changeZ);
      if (changesShape) buildCubeCorners(cubeCorners, sizeX, sizeY, sizeZ);
      drawCubeFrame(frameBuffer, state);
    }
  }
  return !stopKeyHeld();
}

}  // namespace

void buildCubeCorners(Vertex* corners, int16_t sizeX, int16_t sizeY, int16_t sizeZ) {
  const auto hx = static_cast<int16_t>(sizeX >> 1);
  const auto hy = static_cast<int16_t>(sizeY >> 1);
  const auto hz = static_cast<int16_t>(sizeZ >> 1);
  for (int i = 0; i < cubeCornerCount; ++i) {
    corners[i].modelX = static_cast<int16_t>(cornerSigns[i].x * hx);
    corners[i].modelY = static_cast<int16_t>(cornerSigns[i].y * hy);
    corners[i].modelZ = static_cast<int16_t>(cornerSigns[i].z * hz);
  }
}

void transformCube(Vertex* corners, int16_t angleX, int16_t angleY, int16_t angleZ, int32_t scale) {
  resetMatrix(scale);
  setTranslation(0, 0, 0);
  rotateMatrix(angleX, angleY, angleZ);
  for (int i = 0; i < cubeCornerCount; ++i) {
    transformVertex(corners[i]);
    projectVertex(corners[i], cubeDistance, cubeCentreX, cubeCentreY);
  }
}

void drawCubeFrame(FrameBuffer frameBuffer, CubeState& state) {
  renderCubeFrame(frameBuffer, state);
  presentFrame(frameBuffer, frameDwords, 0);
}

void renderCubeFrame(FrameBuffer frameBuffer, CubeState& state) {
  state.angleX = static_cast<int16_t>(spinTicks(0));
  state.angleY = static_cast<int16_t>(spinTicks(1));
  state.angleZ = static_cast<int16_t>(spinTicks(2));
  updateStarfield();
  copyFrame(frameBuffer, starfield.backdrop, frameDwords);
  transformCube(cubeCorners, state.angleX, state.angleY, state.angleZ, state.scale);

  // Nothing is culled: the far side first, then the near side over it, so that the far faces
  // show through the window of a near window face. Face 0, wound the other way, always lands in
  // the second pass, before the near faces, and never overlaps the far ones.
  bool drawn[cubeFaceCount] = {};
  for (int face = 0; face < cubeFaceCount; ++face) {
    if (faceFacing(cubeCorners, cubeFaces[face]) < 0) {
      fillFace(state, face);
      drawn[face] = true;
    }
  }
  for (int face = 0; face < cubeFaceCount; ++face) {
    if (!drawn[face]) fillFace(state, face);
  }
}

EffectResult runCube(FrameBuffer frameBuffer) {
  CubeState state = cubeStateInit;
  lineContext.target = frameBuffer;
  for (int face = 0; face < cubeFaceCount; ++face) {
    state.faceTextures[face] = cubeTextures[faceTextureIndex[face]].data();
  }
  buildCubeCorners(cubeCorners, state.textureWidth, state.textureHeight, state.textureHeight);
  state.scale = zoomStep;
  setTimerDivisor(cubeTimerDivisor);
  setPalette(objectPalette);

  // Enter only ends the zoom: the effect goes on at the scale reached.
  while (!stopKeyHeld() && keyDown(scanEnter) == 0) {
    state.scale += zoomStep;
    if (state.scale >= fullScale) break;
    drawCubeFrame(frameBuffer, state);
  }

  if (!stopKeyHeld()) {
    while (runShapeCycle(frameBuffer, state)) {
    }
  }

  // The result is fixed before the closing shrink, which plays to its end whatever the keys do.
  const EffectResult result = stopResult();
  for (int32_t step = 2;;) {
    step += 2;
    state.scale -= step;
    if (state.scale <= smallestScale) break;
    drawCubeFrame(frameBuffer, state);
  }
  return result;
}

void resetCubeState() {
  for (Vertex& corner : cubeCorners) corner = Vertex{};
  lineContext = TexturedLineContext{};
}

}  // namespace mode13
