// The ball cluster: set-up, the cycle of approach, holds, change of shape and retreat, and each
// frame's placing, depth sorting and drawing of the 22 scaled sprites.
#include "effects/balls/balls.h"

#include <algorithm>

#include "effects/cube/cube.h"
#include "gfx/random.h"
#include "gfx/span.h"
#include "gfx/starfield.h"
#include "services/handlers.h"

namespace mode13 {

Vertex ballVertices[ballCount];
BallDrawContext ballDrawContext;

namespace {

constexpr int16_t ballDistance = 200;
constexpr int16_t ballCentreX = 160;
constexpr int16_t ballCentreY = 100;

constexpr int16_t scaleStep = 4;
constexpr int16_t depthStep = 2;

// A ball's size in pixels is viewZ / 4 (toward minus infinity) plus this.
constexpr int sizeAtViewZero = 30;

constexpr int bandCount = 7;
constexpr int bandShift = 5;  // bands are 32 palette entries apart

int16_t narrow16(int value) {
  return static_cast<int16_t>(value);
}

// p moves toward q by step and stops there.
// The moved coordinate is a 16-bit value and is compared as one.
int16_t moveToward(int16_t p, int16_t q, int16_t step) {
  if (p > q) {
    const int16_t moved = narrow16(p - step);
    return moved < q ? q : moved;
  }
  const int16_t moved = narrow16(p + step);
  return moved > q ? q : moved;
}

int nextShape(int shape) {
  return shape + 1 == ballShapeCount ? 0 : shape + 1;
}

}  // namespace

void transformBalls(Vertex* vertices, int16_t angleX, int16_t angleY, int16_t angleZ, int32_t scale,
                    int16_t depth) {
  resetMatrix(scale);
  // Multiplied by the diagonal, so the depth shift is in model units and scales with the cluster;
  // it is not turned, so the cluster spins about its own centre.
  setTranslation(0, 0, depth);
  rotateMatrix(angleX, angleY, angleZ);
  for (int i = 0; i < ballCount; ++i) {
    transformVertex(vertices[i]);
    projectVertex(vertices[i], ballDistance, ballCentreX, ballCentreY);
  }
}

void morphBalls(Vertex* vertices, int sourceShape, int targetShape, int16_t step) {
  const auto& source = ballShapes[sourceShape];
  const auto& target = ballShapes[targetShape];
  for (int i = 0; i < ballCount; ++i) {
    vertices[i].modelX = moveToward(source[i][0], target[i][0], step);
    vertices[i].modelY = moveToward(source[i][1], target[i][1], step);
    vertices[i].modelZ = moveToward(source[i][2], target[i][2], step);
  }
}

void sortBallsByDepth(int16_t* keys, uint16_t* order) {
  for (int position = 0; position < ballCount - 1; ++position) {
    int16_t smallest = keys[position];
    int smallestAt = position;
    for (int j = position + 1; j < ballCount; ++j) {
      if (keys[j] < smallest) {  // strictly: the first of equal smallest keys is taken
        smallest = keys[j];
        smallestAt = j;
      }
    }
    if (smallest != keys[position]) {
      // This position is never read again: only the key left at the far slot needs moving.
      keys[smallestAt] = keys[position];
      const uint16_t index = order[position];
      order[position] = order[smallestAt];
      order[smallestAt] = index;
    }
  }
}

namespace {

// The square that a ball covers, when any of it lies inside the frame.
struct BallSquare {
  int left = 0;
  int top = 0;
  int size = 0;
};

bool placeBall(int16_t centreX, int16_t centreY, int16_t size, BallSquare& square) {
  if (size <= 0) return false;
  const int half = size >> 1;
  square = BallSquare{centreX - half, centreY - half, size};
  // A row shrunk to fewer than half the sprite's width is one pixel wider than size.
  const int lastPixel = square.left + size;
  const int lastRow = square.top + size - 1;
  return square.left < frameWidth && lastPixel >= 0 && square.top < frameHeight && lastRow >= 0;
}

// Calls drawRow(spriteRow, y) for every row of the square inside the frame. The sprite rows
// advance by an error term: 50 rows spread over size destination rows, never past row 49.
template <typename DrawRow>
void forEachBallRow(const BallSquare& square, DrawRow&& drawRow) {
  int rowOffset = 0;
  int err = -square.size;
  for (int k = 0; k < square.size; ++k) {
    const int y = square.top + k;
    if (y >= frameHeight) return;
    if (y >= 0) drawRow(ballDrawContext.sprite + rowOffset, y);
    err += ballSpriteSize;
    if (err >= 0) {
      rowOffset += ballSpriteSize;
      err -= square.size;
      while (err > 0) {
        rowOffset += ballSpriteSize;
        err -= square.size;
      }
    }
  }
}

}  // namespace

void drawBall(int16_t centreX, int16_t centreY, int16_t size, uint8_t bandOffset) {
  BallSquare square;
  if (!placeBall(centreX, centreY, size, square)) return;

  // Every row of a ball is scaled from 50 texels to the same size at the same columns, so the
  // copier's stepping is planned once per ball. A stretch to more than twice the sprite's width
  // would take its last pixels from one texel past the row (past the sprite, on its last row):
  // those pixels stay transparent.
  SpanRowPlan plan;
  spanTarget = ballDrawContext.target;
  spanDest.x = narrow16(square.left);  // within -size..319 here, so it fits
  planSpanRow(ballSpriteSize, size, plan);
  while (plan.count > 0 && plan.texel[plan.count - 1] >= ballSpriteSize) --plan.count;
  forEachBallRow(square, [&](const uint8_t* spriteRow, int y) {
    spanSource = spriteRow;
    spanDest.y = narrow16(y);
    copyPlannedSpanRow(plan, bandOffset);
  });
}

void drawBallWithRowCopier(int16_t centreX, int16_t centreY, int16_t size, uint8_t bandOffset) {
  BallSquare square;
  if (!placeBall(centreX, centreY, size, square)) return;
  // The copier reads one texel past the run when it stretches to more than twice its length:
  // such rows are read from a copy with a transparent end.
  const bool readsPastRow = size > 2 * ballSpriteSize;
  uint8_t paddedRow[ballSpriteSize + 1] = {};
  spanTarget = ballDrawContext.target;
  spanDest.x = narrow16(square.left);  // within -size..319 here, so it fits
  forEachBallRow(square, [&](const uint8_t* spriteRow, int y) {
    if (readsPastRow) {
      std::copy_n(spriteRow, ballSpriteSize, paddedRow);
      spriteRow = paddedRow;
    }
    spanSource = spriteRow;
    spanDest.y = narrow16(y);
    scaleSpanRow(ballSpriteSize, size, bandOffset);
  });
}

void composeBallFrame(BallClusterState& state) {
  // Copied one after another: a tick in between leaves them one apart for this frame.
  state.angleX = static_cast<int16_t>(spinTicks(0));
  state.angleY = static_cast<int16_t>(spinTicks(1));
  state.angleZ = static_cast<int16_t>(spinTicks(2));
  updateStarfield();
  copyFrame(ballDrawContext.target, starfield.backdrop, frameDwords);
  transformBalls(ballVertices, state.angleX, state.angleY, state.angleZ, state.scale, state.depth);

  int16_t keys[ballCount];
  uint16_t order[ballCount];
  for (int i = 0; i < ballCount; ++i) {
    keys[i] = ballVertices[i].viewZ;
    order[i] = static_cast<uint16_t>(i);
  }
  sortBallsByDepth(keys, order);

  for (const uint16_t ball : order) {
    const Vertex& vertex = ballVertices[ball];
    const auto size = narrow16((vertex.viewZ >> 2) + sizeAtViewZero);  // arithmetic: floor
    drawBall(vertex.screenX, vertex.screenY, size, state.bandOffset[ball]);
  }
}

void drawBallFrame(BallClusterState& state) {
  composeBallFrame(state);
  presentFrameSynced(ballDrawContext.target, frameDwords, 0);
}

void approachCluster(BallClusterState& state) {
  for (;;) {
    if (stopKeyHeld()) return;
    state.scale = narrow16(state.scale + scaleStep);
    if (state.scale >= ballNearScale) return;
    drawBallFrame(state);
    state.depth = narrow16(state.depth + depthStep);
  }
}

void retreatCluster(BallClusterState& state) {
  for (;;) {
    if (stopKeyHeld()) return;
    state.scale = narrow16(state.scale - scaleStep);
    if (state.scale <= ballFarScale) return;
    drawBallFrame(state);
    state.depth = narrow16(state.depth - depthStep);
  }
}

void holdCluster(BallClusterState& state, uint16_t ticks) {
  setTickCount(0);
  while (tickCount() < ticks && !stopKeyHeld()) drawBallFrame(state);
}

void morphCluster(BallClusterState& state, int sourceShape, int targetShape) {
  setTickCount(0);
  while (tickCount() < ballMorphTicks && !stopKeyHeld()) {
    drawBallFrame(state);
    // Read after the frame: each frame shows the shape computed after the one before. Any step
    // of 100 or more completes every change, so a late read cannot wrap the 16-bit step.
    const int step = 2 * tickCount();
    morphBalls(ballVertices, sourceShape, targetShape, narrow16(step < 0x7FFF ? step : 0x7FFF));
  }
}

EffectResult runBalls(FrameBuffer frameBuffer) {
  ballDrawContext = BallDrawContext{frameBuffer, ballSprite.data()};
  BallClusterState state;
  seedRandom();
  for (uint8_t& band : state.bandOffset) {
    band = static_cast<uint8_t>(randomBelow(bandCount, 0x0F) << bandShift);
  }
  // Never shown (every frame takes the spin counters), but the draws advance the generator.
  state.angleX = static_cast<int16_t>(randomBelow(256, 0xFF));
  state.angleY = static_cast<int16_t>(randomBelow(256, 0xFF));
  state.angleZ = static_cast<int16_t>(randomBelow(256, 0xFF));
  morphBalls(ballVertices, 0, 1, 0);
  state.scale = ballFarScale;
  state.depth = ballFarDepth;
  setTimerDivisor(ballTimerDivisor);
  setPalette(objectPalette);

  int currentShape = 0;
  int followingShape = nextShape(currentShape);
  for (;;) {
    approachCluster(state);
    holdCluster(state, ballHoldTicks);
    morphCluster(state, currentShape, followingShape);
    holdCluster(state, ballHoldTicks);
    retreatCluster(state);
    holdCluster(state, ballHoldTicks);
    currentShape = followingShape;
    followingShape = nextShape(followingShape);
    // A key seen and released again only shortened a phase; one still held ends the effect.
    if (stopKeyHeld()) {
      return stopResult();
    }
  }
}

void resetBallsState() {
  for (Vertex& vertex : ballVertices) vertex = Vertex{};
  ballDrawContext = BallDrawContext{};
}

}  // namespace mode13
