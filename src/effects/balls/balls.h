// The ball cluster effect: 22 shaded balls spinning over the star field, changing shape.
#pragma once

#include <array>
#include <cstdint>

#include "effects/effect.h"
#include "gfx/frame.h"
#include "gfx/transform.h"

namespace mode13 {

constexpr int ballCount = 22;
constexpr int ballShapeCount = 3;
constexpr int ballSpriteSize = 50;  // the sprite is a square of 50 x 50 texels
constexpr int ballSpriteBytes = ballSpriteSize * ballSpriteSize;

// The cluster's scale (1/512 units) and depth (model units along view z) when far and near.
constexpr int16_t ballFarScale = 352;
constexpr int16_t ballNearScale = 512;
constexpr int16_t ballFarDepth = -80;
constexpr int16_t ballNearDepth = -2;

// About 39.77 ticks a second: a hold lasts 100 ticks, a change of shape 50.
constexpr uint16_t ballTimerDivisor = 30000;
constexpr uint16_t ballHoldTicks = 100;
constexpr uint16_t ballMorphTicks = 50;

// The working record of one run of runBalls.
struct BallClusterState {
  int16_t scale = 0;                   // 512 = 1.0
  int16_t depth = 0;                   // added to every rotated model z before scaling
  uint8_t bandOffset[ballCount] = {};  // 32 * b, b in 0..6: the ball's colour band
  int16_t angleX = 0;                  // copied from the spin counters every frame
  int16_t angleY = 0;
  int16_t angleZ = 0;
};

// Three shapes of 22 points (x, y, z), point i being the position of ball i: a cube frame with a
// small star inside, a rough sphere, two square grids joined by four bars.
extern const int16_t ballShapes[ballShapeCount][ballCount][3];
static_assert(sizeof(ballShapes) == 396);

// 50 x 50 texels, row-major: a shaded disc, values 32..61 growing away from the highlight at
// column 25, row 24; 0 (transparent) outside the disc.
extern const std::array<uint8_t, ballSpriteBytes> ballSprite;

// One vertex per ball; they keep their last contents between runs of the effect.
extern Vertex ballVertices[ballCount];

// What drawBall draws into and from, recorded by runBalls.
struct BallDrawContext {
  FrameBuffer target = nullptr;
  const uint8_t* sprite = nullptr;  // row 0 of a 50 x 50 sprite
};
extern BallDrawContext ballDrawContext;

EffectResult runBalls(FrameBuffer frameBuffer);

// The phases of the cycle. Each ends early as soon as Esc or Space is seen held; the approach
// and the retreat step the scale by 4 and the depth by 2 per frame, the others run for a number
// of timer ticks.
void approachCluster(BallClusterState& state);
void holdCluster(BallClusterState& state, uint16_t ticks);
void morphCluster(BallClusterState& state, int sourceShape, int targetShape);
void retreatCluster(BallClusterState& state);

// One frame: the stars move, the backdrop is copied in, the balls are placed and drawn far to
// near, and the frame is shown at the start of a vertical retrace.
void drawBallFrame(BallClusterState& state);
// drawBallFrame without the presentation: the frame is left complete in the drawing target.
void composeBallFrame(BallClusterState& state);

// Rebuilds transformMatrix (scale, then the depth shift, then the turns) and transforms and
// projects every vertex.
void transformBalls(Vertex* vertices, int16_t angleX, int16_t angleY, int16_t angleZ, int32_t scale,
                    int16_t depth);

// Moves every model coordinate from the source shape toward the target shape by step units,
// stopping at the target; the vertices' previous coordinates play no part.
void morphBalls(Vertex* vertices, int sourceShape, int targetShape, int16_t step);

// Selection sort of the 22 indices into ascending key order (farthest ball first); not stable,
// and the keys are used as scratch.
void sortBallsByDepth(int16_t* keys, uint16_t* order);

// The sprite as a square of size pixels centred on (centreX, centreY), its texels moved into the
// ball's colour band. Only the pixels inside the frame are written.
void drawBall(int16_t centreX, int16_t centreY, int16_t size, uint8_t bandOffset);
// The same picture drawn row by row with scaleSpanRow: the plain form of drawBall, which keeps
// the copier's stepping unplanned and checks drawBall.
void drawBallWithRowCopier(int16_t centreX, int16_t centreY, int16_t size, uint8_t bandOffset);

void resetBallsState();

}  // namespace mode13
