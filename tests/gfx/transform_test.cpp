// The fixed-point transform: its tables, the wrap-around of the products, the rotation order and
// the perspective division.
#include "gfx/transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mode13 {
namespace {

Vertex modelPoint(int16_t x, int16_t y, int16_t z) {
  Vertex vertex;
  vertex.modelX = x;
  vertex.modelY = y;
  vertex.modelZ = z;
  return vertex;
}

struct View {
  int x, y, z;
  bool operator==(const View&) const = default;
};
View viewOf(const Vertex& v) {
  return {v.viewX, v.viewY, v.viewZ};
}

View transformed(int16_t x, int16_t y, int16_t z) {
  Vertex vertex = modelPoint(x, y, z);
  transformVertex(vertex);
  return viewOf(vertex);
}

TEST(TrigonometricTables, StayWithinTheirBoundsAndKeepTheStoredEntries) {
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(std::abs(cosineTable[i] - 512 * std::cos(2 * pi * i / 256)), 2.2);
    EXPECT_LE(std::abs(sineTable[i] - 512 * std::sin(2 * pi * i / 256)), 3.5);
    EXPECT_GE(cosineTable[i], -511);
    EXPECT_LE(cosineTable[i], 512);
    EXPECT_GE(sineTable[i], -511);
    EXPECT_LE(sineTable[i], 511);
  }
  const struct {
    int index, cosine, sine;
  } stored[] = {{0, 512, -1},   {1, 511, 10},    {32, 362, 360}, {64, 0, 511},
                {128, -511, 2}, {192, -1, -511}, {255, 511, -15}};
  for (const auto& row : stored) {
    EXPECT_EQ(cosineTable[row.index], row.cosine) << row.index;
    EXPECT_EQ(sineTable[row.index], row.sine) << row.index;
  }
}

TEST(FixedPointProducts, ShiftArithmeticallyAndWrapAt32Bits) {
  const struct {
    int32_t a, b, mul, negMul;
  } cases[] = {
      {1, 100, 0, -1},  // negating first rounds the other way
      {-1, 100, -1, 0},
      {512, 512, 512, -512},
      {3, -512, -3, 3},
      {0x10000, 0x10000, 0, 0},  // the product 2^32 wraps to 0
      // 2^31 reads as the most negative value, and negating it wraps to itself
      {0x40000, 0x2000, -0x400000, -0x400000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mul9(c.a, c.b), c.mul) << c.a << " * " << c.b;
    EXPECT_EQ(negMul9(c.a, c.b), c.negMul) << c.a << " * " << c.b;
  }
}

TEST(TransformMatrix, ResetAndTranslationWorkInModelUnits) {
  resetMatrix(512);
  EXPECT_EQ(transformed(7, -8, 9), (View{7, -8, 9}));
  EXPECT_EQ(transformMatrix.m[15], 512);

  resetMatrix(256);
  setTranslation(10, 20, 30);
  EXPECT_EQ(transformed(0, 0, 0), (View{5, 10, 15}));
  EXPECT_EQ(transformed(2, 2, 2), (View{6, 11, 16}));
  EXPECT_EQ(transformed(-3, 0, 0), (View{3, 10, 15}));  // 3.5 rounds toward minus infinity
  EXPECT_EQ(transformed(0, -3, 0), (View{5, 8, 15}));   // and so does 8.5
}

TEST(TransformMatrix, NoRotationIsNotQuiteTheIdentity) {
  resetMatrix(512);
  rotateMatrix(0, 0, 0);
  const int32_t expected[12] = {512, -1, 1, 0, 1, 512, -1, 0, -1, 1, 512, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(transformMatrix.m[i], expected[i]) << i;
  EXPECT_EQ(transformed(100, 0, 0), (View{100, -1, 0}));
}

TEST(TransformMatrix, QuarterTurnsFollowTheAxesConventions) {
  resetMatrix(512);
  rotateMatrix(0, 0, 64);
  EXPECT_EQ(transformed(100, 0, 0), (View{0, 99, -1}));  // x turns into y (downward)

  resetMatrix(512);
  rotateMatrix(0, 64, 0);
  EXPECT_EQ(transformed(0, 0, 100).x, 99);  // z turns into x

  resetMatrix(512);
  rotateMatrix(64, 0, 0);
  EXPECT_EQ(transformed(0, 100, 0).z, 99);  // y turns into z (toward the viewer)
}

TEST(TransformMatrix, AnglesAreTakenModulo256) {
  resetMatrix(512);
  rotateMatrix(0, 0, 0);
  const TransformMatrix plain = transformMatrix;
  resetMatrix(512);
  rotateMatrix(256, -256, 512);
  EXPECT_TRUE(std::equal(std::begin(plain.m), std::end(plain.m), std::begin(transformMatrix.m)));

  resetMatrix(512);
  rotateMatrix(255, 37, 200);
  const TransformMatrix wrapped = transformMatrix;
  resetMatrix(512);
  rotateMatrix(-1, 37 + 256, -56);
  EXPECT_TRUE(
      std::equal(std::begin(wrapped.m), std::end(wrapped.m), std::begin(transformMatrix.m)));
}

TEST(TransformMatrix, RotatesAboutZThenYThenX) {
  // A turn of a quarter about z and then about x: (100, 0, 0) -> (0, 100, 0) -> (0, 0, 100).
  // In the other order x would stay put under the x turn and end at (0, 100, 0).
  resetMatrix(512);
  rotateMatrix(64, 0, 64);
  const View view = transformed(100, 0, 0);
  EXPECT_NEAR(view.x, 0, 2);
  EXPECT_NEAR(view.y, 0, 2);
  EXPECT_NEAR(view.z, 100, 2);
}

TEST(ProjectVertex, DividesSixteenBitProductsTowardZero) {
  const struct {
    int16_t viewX, viewY, viewZ, distance, centreX, centreY;
    int screenX, screenY;
  } cases[] = {
      {10, -10, 0, 200, 160, 100, 170, 90},  // z = 0 is 1:1
      {7, -7, 50, 200, 160, 100, 169, 91},   // 1400 / 150 and -1400 / 150 truncate
      {3, 0, 50, 50, 160, 95, 310, 95},      // at the eye the divisor is 1
      {10, 10, 100, 50, 160, 95, 150, 85},   // behind the eye: mirrored through the centre
      {700, 0, 0, 50, 0, 0, -610, 0},        // 35000 keeps its low 16 bits: -30536 / 50
  };
  for (const auto& c : cases) {
    Vertex vertex;
    vertex.viewX = c.viewX;
    vertex.viewY = c.viewY;
    vertex.viewZ = c.viewZ;
    vertex.modelX = 11;
    projectVertex(vertex, c.distance, c.centreX, c.centreY);
    EXPECT_EQ(vertex.screenX, c.screenX) << c.viewX << "," << c.viewZ;
    EXPECT_EQ(vertex.screenY, c.screenY) << c.viewY << "," << c.viewZ;
    EXPECT_EQ(vertex.viewZ, c.viewZ);
    EXPECT_EQ(vertex.modelX, 11);
  }
}

}  // namespace
}  // namespace mode13
