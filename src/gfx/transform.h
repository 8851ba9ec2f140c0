// Fixed-point 3D transform: the Vertex record, the one shared matrix, the stored trigonometric
// tables and the five operations (reset, translate, rotate, transform, project). 9 fraction bits.
#pragma once

#include <array>
#include <cstdint>

namespace mode13 {

struct Vertex {
  int16_t screenX = 0;
  int16_t screenY = 0;
  int16_t modelX = 0;
  int16_t modelY = 0;
  int16_t modelZ = 0;
  int16_t viewX = 0;
  int16_t viewY = 0;
  int16_t viewZ = 0;
};
static_assert(sizeof(Vertex) == 16);

// Row-major: M[r][c] is m[4 * r + c].
struct TransformMatrix {
  int32_t m[16] = {};
};
extern TransformMatrix transformMatrix;

// 256 entries each, indexed by an 8-bit angle: about 512 * cos and 512 * sin.
extern const std::array<int32_t, 256> cosineTable;
extern const std::array<int32_t, 256> sineTable;

// Low 32 bits of a * b, shifted right arithmetically by 9 (toward minus infinity).
int32_t mul9(int32_t a, int32_t b);
// Low 32 bits of a * b, negated, then shifted right arithmetically by 9: not -mul9(a, b).
int32_t negMul9(int32_t a, int32_t b);

void resetMatrix(int32_t scale);
void setTranslation(int16_t tx, int16_t ty, int16_t tz);
void rotateMatrix(int16_t angleX, int16_t angleY, int16_t angleZ);
void transformVertex(Vertex& vertex);
void projectVertex(Vertex& vertex, int16_t distance, int16_t centreX, int16_t centreY);

}  // namespace mode13
