// The tunnel ring rasteriser: floor, ceiling and side walls between two rings, each from one
// texture row, with edges stepped by error terms from the near ring inward to the far ring.
#include "effects/tunnel/ring.h"

#include "gfx/span.h"

namespace mode13 {

RingColumn ringHalfWidth = {};
RingColumn ringHalfHeight = {};
RingColumn ringOffsetX = {};
RingColumn ringOffsetY = {};
std::array<const uint8_t*, tunnelWallCount> wallTextureRow = {};
FrameBuffer tunnelTarget = nullptr;

namespace {

constexpr int frameCentreX = frameWidth / 2;   // 160: rings straddle columns 159 and 160
constexpr int frameCentreY = frameHeight / 2;  // 100: and rows 99 and 100

// Ring gaps 0 to 15 show the textures' own values; every 16 gaps nearer lift them one entry.
constexpr int gapsPerShade = 16;

int16_t narrow(int value) {
  return static_cast<int16_t>(value);
}

// A floor or ceiling: rows from the near ring's edge toward the far ring's, rowStep -1 (floor,
// upward) or +1 (ceiling, downward). The error terms start at -rows, not at half of it, and an
// edge whose shift is 0 or less stays where it started.
void drawHorizontalWall(int rows, int rowStep, int shiftLeft, int shiftRight, int width,
                        const uint8_t* textureRow, uint8_t colourOffset) {
  if (rows <= 0) return;
  spanSource = textureRow;
  int errLeft = -rows;
  int errRight = -rows;
  for (int row = 0; row < rows; ++row) {
    scaleSpanRow(wallTextureWidth, narrow(width), colourOffset);
    spanDest.y = narrow(spanDest.y + rowStep);
    errLeft += shiftLeft;
    while (errLeft > 0) {
      --width;
      spanDest.x = narrow(spanDest.x + 1);
      errLeft -= rows;
    }
    errRight += shiftRight;
    while (errRight > 0) {
      --width;
      errRight -= rows;
    }
  }
}

// A side wall: columns from the near ring's edge toward the far ring's, columnStep +1 (left wall)
// or -1 (right wall). Each edge moves at most one pixel per column, so a far edge farther away
// than 45 degrees leaves the wall's edge running at 45 degrees.
void drawVerticalWall(int columns, int columnStep, int shiftTop, int shiftBottom, int height,
                      const uint8_t* textureRow, uint8_t colourOffset) {
  if (columns <= 0) return;
  spanSource = textureRow;
  int errTop = -columns;
  int errBottom = -columns;
  for (int column = 0; column < columns; ++column) {
    scaleSpanColumn(wallTextureWidth, narrow(height), colourOffset);
    spanDest.x = narrow(spanDest.x + columnStep);
    errTop += shiftTop;
    if (errTop > 0) {
      --height;
      spanDest.y = narrow(spanDest.y + 1);
      errTop -= columns;
    }
    errBottom += shiftBottom;
    if (errBottom > 0) {
      --height;
      errBottom -= columns;
    }
  }
}

void setSpanDest(int x, int y) {
  spanDest = {narrow(x), narrow(y)};
}

}  // namespace

int16_t ringLeft(int ring) {
  return narrow(frameCentreX - ringHalfWidth[ring] + ringOffsetX[ring]);
}
int16_t ringRight(int ring) {
  return narrow(frameCentreX + ringHalfWidth[ring] + ringOffsetX[ring]);
}
int16_t ringTop(int ring) {
  return narrow(frameCentreY - ringHalfHeight[ring] + ringOffsetY[ring]);
}
int16_t ringBottom(int ring) {
  return narrow(frameCentreY - 1 + ringHalfHeight[ring] + ringOffsetY[ring]);
}

void drawFloorWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                   int16_t farLength, uint8_t colourOffset) {
  drawHorizontalWall(nearY - farY, -1, farX - nearX, (nearX + nearLength) - (farX + farLength),
                     nearLength, wallTextureRow[wallIndex(TunnelWall::Floor)], colourOffset);
}

void drawCeilingWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                     int16_t farLength, uint8_t colourOffset) {
  drawHorizontalWall(farY - nearY, 1, farX - nearX, (nearX + nearLength) - (farX + farLength),
                     nearLength, wallTextureRow[wallIndex(TunnelWall::Ceiling)], colourOffset);
}

void drawLeftWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                  int16_t farLength, uint8_t colourOffset) {
  drawVerticalWall(farX - nearX, 1, farY - nearY, (nearY + nearLength) - (farY + farLength),
                   nearLength, wallTextureRow[wallIndex(TunnelWall::Left)], colourOffset);
}

void drawRightWall(int16_t nearX, int16_t nearY, int16_t farX, int16_t farY, int16_t nearLength,
                   int16_t farLength, uint8_t colourOffset) {
  drawVerticalWall(nearX - farX, -1, farY - nearY, (nearY + nearLength) - (farY + farLength),
                   nearLength, wallTextureRow[wallIndex(TunnelWall::Right)], colourOffset);
}

void drawTunnelRing(int16_t gap) {
  const int nearRing = gap + 1;
  const int farRing = gap;
  const auto shade = static_cast<uint8_t>(gap / gapsPerShade);
  const auto nearWidth = narrow(2 * ringHalfWidth[nearRing]);
  const auto farWidth = narrow(2 * ringHalfWidth[farRing]);
  const auto nearHeight = narrow(2 * ringHalfHeight[nearRing]);
  const auto farHeight = narrow(2 * ringHalfHeight[farRing]);
  spanTarget = tunnelTarget;

  setSpanDest(ringLeft(nearRing), ringBottom(nearRing));
  drawFloorWall(ringLeft(nearRing), ringBottom(nearRing), ringLeft(farRing), ringBottom(farRing),
                nearWidth, farWidth, shade);
  setSpanDest(ringLeft(nearRing), ringTop(nearRing));
  drawCeilingWall(ringLeft(nearRing), ringTop(nearRing), ringLeft(farRing), ringTop(farRing),
                  nearWidth, farWidth, shade);
  setSpanDest(ringLeft(nearRing), ringTop(nearRing));
  drawLeftWall(ringLeft(nearRing), ringTop(nearRing), ringLeft(farRing), ringTop(farRing),
               nearHeight, farHeight, shade);
  // The right wall's first column is the near ring's last one.
  setSpanDest(ringRight(nearRing) - 1, ringTop(nearRing));
  drawRightWall(ringRight(nearRing), ringTop(nearRing), ringRight(farRing), ringTop(farRing),
                nearHeight, farHeight, shade);

  for (const uint8_t*& row : wallTextureRow) row += wallTextureWidth;
}

void resetRingState() {
  ringHalfWidth = {};
  ringHalfHeight = {};
  ringOffsetX = {};
  ringOffsetY = {};
  wallTextureRow = {};
  tunnelTarget = nullptr;
}

}  // namespace mode13
