// Fixed-point 3D transform: the stored trigonometric tables, the one shared matrix and the
// reset, translate, rotate, transform and project operations. 9 fraction bits, 32-bit products.
#include "gfx/transform.h"

namespace mode13 {

TransformMatrix transformMatrix;

namespace {

constexpr double twoPi = 6.283185307179586476925286766559;

// A constant-expression sine: the argument is folded into [-pi, pi], then a Taylor series that
// is exact to far below the rounding step of 1/512.
constexpr double sineOf(double x) {
  while (x > twoPi / 2) x -= twoPi;
  while (x < -twoPi / 2) x += twoPi;
  double term = x;
  double sum = x;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

constexpr int32_t nearestInteger(double value) {
  return value >= 0 ? static_cast<int32_t>(value + 0.5) : -static_cast<int32_t>(-value + 0.5);
}

constexpr int32_t clampTo(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// Entries whose stored values differ from the nearest integers and that the picture depends
// on: sine 0 is -1, so a rotation by (0, 0, 0) is not quite the identity, and a quarter turn
// about z takes (100, 0, 0) to (0, 99, -1).
struct TableEntry {
  int index;
  int32_t cosine;
  int32_t sine;
};
constexpr TableEntry storedEntries[] = {
    {0, 512, -1},   {1, 511, 10},    {32, 362, 360},  {64, 0, 511},
    {128, -511, 2}, {192, -1, -511}, {255, 511, -15},
};

// 256 entries for 8-bit angles, about 512 * cos and 512 * sin: the nearest integers, kept
// within -511..512 (cosine) and -511..511 (sine), with the stored entries above in place.
constexpr std::array<int32_t, 256> buildTable(bool cosine) {
  std::array<int32_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const double angle = twoPi * i / 256.0;
    const double value = 512.0 * (cosine ? sineOf(angle + twoPi / 4) : sineOf(angle));
    table[i] = cosine ? clampTo(nearestInteger(value), -511, 512)
                      : clampTo(nearestInteger(value), -511, 511);
  }
  for (const TableEntry& entry : storedEntries) {
    table[entry.index] = cosine ? entry.cosine : entry.sine;
  }
  return table;
}

// Two's complement helpers: the low 32 bits of a product or sum, as the 32-bit registers keep
// them.
int32_t wrap32(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}
int32_t productLow32(int32_t a, int32_t b) {
  return wrap32(static_cast<int64_t>(a) * b);
}
int32_t sumLow32(int32_t a, int32_t b) {
  return wrap32(static_cast<int64_t>(a) + b);
}

int32_t& entry(int row, int column) {
  return transformMatrix.m[4 * row + column];
}

uint8_t angleIndex(int16_t angle) {
  return static_cast<uint8_t>(angle);
}

}  // namespace

constinit const std::array<int32_t, 256> cosineTable = buildTable(true);
constinit const std::array<int32_t, 256> sineTable = buildTable(false);

int32_t mul9(int32_t a, int32_t b) {
  return productLow32(a, b) >> 9;
}

// The negation happens before the shift, so the rounding goes toward minus infinity of the
// negated product: negMul9(1, 100) is -1 where -mul9(1, 100) is 0.
int32_t negMul9(int32_t a, int32_t b) {
  const uint32_t negated = 0u - static_cast<uint32_t>(productLow32(a, b));
  return static_cast<int32_t>(negated) >> 9;
}

void resetMatrix(int32_t scale) {
  transformMatrix = TransformMatrix{};
  entry(0, 0) = scale;
  entry(1, 1) = scale;
  entry(2, 2) = scale;
  entry(3, 3) = scale;
}

// Uses the diagonal as resetMatrix left it, so the translation is in model units and scales
// with the object.
void setTranslation(int16_t tx, int16_t ty, int16_t tz) {
  entry(3, 0) = productLow32(entry(0, 0), tx);
  entry(3, 1) = productLow32(entry(1, 1), ty);
  entry(3, 2) = productLow32(entry(2, 2), tz);
}

// Only the entries that can become non-zero from the reset state are computed (20 products),
// each stage reading the values as the previous stage left them.
void rotateMatrix(int16_t angleX, int16_t angleY, int16_t angleZ) {
  {
    const int32_t c = cosineTable[angleIndex(angleX)];
    const int32_t s = sineTable[angleIndex(angleX)];
    const int32_t m11 = entry(1, 1);
    const int32_t m22 = entry(2, 2);
    entry(1, 1) = mul9(c, m11);
    entry(2, 1) = negMul9(s, m11);
    entry(1, 2) = mul9(s, m22);
    entry(2, 2) = mul9(c, m22);
  }
  {
    const int32_t c = cosineTable[angleIndex(angleY)];
    const int32_t s = sineTable[angleIndex(angleY)];
    const int32_t m00 = entry(0, 0);
    const int32_t m22 = entry(2, 2);
    const int32_t m21 = entry(2, 1);
    entry(0, 0) = mul9(c, m00);
    entry(2, 0) = mul9(s, m00);
    entry(0, 2) = negMul9(s, m22);
    entry(2, 2) = mul9(c, m22);
    entry(0, 1) = negMul9(s, m21);
    entry(2, 1) = mul9(c, m21);
  }
  {
    const int32_t c = cosineTable[angleIndex(angleZ)];
    const int32_t s = sineTable[angleIndex(angleZ)];
    const int32_t m00 = entry(0, 0);
    const int32_t m01 = entry(0, 1);
    const int32_t m11 = entry(1, 1);
    const int32_t m02 = entry(0, 2);
    const int32_t m12 = entry(1, 2);
    entry(0, 0) = mul9(c, m00);
    entry(1, 0) = negMul9(s, m00);
    entry(0, 1) = sumLow32(mul9(c, m01), mul9(s, m11));
    entry(1, 1) = sumLow32(negMul9(s, m01), mul9(c, m11));
    entry(0, 2) = sumLow32(mul9(c, m02), mul9(s, m12));
    entry(1, 2) = sumLow32(negMul9(s, m02), mul9(c, m12));
  }
}

void transformVertex(Vertex& vertex) {
  int16_t view[3];
  for (int j = 0; j < 3; ++j) {
    int32_t sum = productLow32(vertex.modelX, entry(0, j));
    sum = sumLow32(sum, productLow32(vertex.modelY, entry(1, j)));
    sum = sumLow32(sum, productLow32(vertex.modelZ, entry(2, j)));
    sum = sumLow32(sum, entry(3, j));
    view[j] = static_cast<int16_t>(sum >> 9);  // low 16 bits
  }
  vertex.viewX = view[0];
  vertex.viewY = view[1];
  vertex.viewZ = view[2];
}

// 16-bit products and a division that truncates toward zero, as the 16-bit multiply and divide
// instructions give them. A divisor of 0 (a point at the eye) counts as 1.
void projectVertex(Vertex& vertex, int16_t distance, int16_t centreX, int16_t centreY) {
  auto divisor = static_cast<int16_t>(distance - vertex.viewZ);
  if (divisor == 0) divisor = 1;
  const auto productX = static_cast<int16_t>(vertex.viewX * distance);
  const auto productY = static_cast<int16_t>(vertex.viewY * distance);
  vertex.screenX = static_cast<int16_t>(centreX + static_cast<int16_t>(productX / divisor));
  vertex.screenY = static_cast<int16_t>(centreY + static_cast<int16_t>(productY / divisor));
}

}  // namespace mode13
