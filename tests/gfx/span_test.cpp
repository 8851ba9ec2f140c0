// The span copiers: their texel mapping, transparency and colour offset, and clipping to the
// frame checked against the plain stepping on a larger canvas.
#include "gfx/span.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gfx/frame.h"

namespace mode13 {
namespace {

constexpr uint8_t untouched = 0xEE;

// Texel i of the run holds i + 1, so that no texel is transparent and each names its index.
std::vector<uint8_t> countingRun(int length) {
  std::vector<uint8_t> run(static_cast<size_t>(length) + 2);
  for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i + 1);
  return run;
}

struct Frame {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(frameBytes, untouched);
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y * frameWidth + x)]; }
};

void copyRow(Frame& frame, const uint8_t* source, int x, int y, int16_t srcLen, int16_t dstLen,
             uint8_t colourOffset = 0) {
  spanTarget = frame.pixels.data();
  spanSource = source;
  spanDest = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
  scaleSpanRow(srcLen, dstLen, colourOffset);
}

void copyColumn(Frame& frame, const uint8_t* source, int x, int y, int16_t srcLen, int16_t dstLen,
                uint8_t colourOffset = 0) {
  spanTarget = frame.pixels.data();
  spanSource = source;
  spanDest = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
  scaleSpanColumn(srcLen, dstLen, colourOffset);
}

struct MappingCase {
  int16_t srcLen;
  int16_t dstLen;
  std::vector<int> texels;  // the texel of pixel 0, 1, ...; every other pixel stays untouched
};

std::vector<int> repeatEach(int count, int times) {
  std::vector<int> texels;
  for (int t = 0; t < count; ++t)
    for (int k = 0; k < times; ++k) texels.push_back(t);
  return texels;
}

std::vector<int> identity(int count) {
  return repeatEach(count, 1);
}

std::vector<int> withTail(std::vector<int> texels, int tail) {
  texels.push_back(tail);
  return texels;
}

const std::vector<MappingCase>& mappingCases() {
  static const std::vector<MappingCase> cases = {
      {10, 4, {0, 2, 4, 7, 9}},
      {10, 5, {0, 2, 4, 6, 8}},
      {10, 6, {0, 1, 3, 5, 6, 8}},
      {3, 1, {0, 2}},
      {120, 1, {0, 61}},
      {4, 10, {0, 0, 1, 1, 2, 2, 2, 3, 3, 4}},
      {120, 240, repeatEach(120, 2)},
      {120, 241, withTail(repeatEach(120, 2), 120)},
      {120, 0, {0}},
      {120, -5, {0}},
      {0, 3, {0, 0, 0}},
      {7, 7, identity(7)},
      {120, 120, identity(120)},
  };
  return cases;
}

// Every case on both copiers, once well inside the frame and once starting two pixels before
// its start edge, where only the pixels from index 2 on may appear.
TEST(SpanCopiers, MapTexelsToPixelsAsTheSteppingDoes) {
  for (const MappingCase& c : mappingCases()) {
    SCOPED_TRACE(testing::Message() << "srcLen " << c.srcLen << " dstLen " << c.dstLen);
    const std::vector<uint8_t> run = countingRun(c.srcLen < 1 ? 1 : c.srcLen);
    const int count = static_cast<int>(c.texels.size());
    for (int shift : {0, 2}) {
      Frame row;
      Frame column;
      const int rowStart = shift == 0 ? 30 : -shift;
      const int columnStart = shift == 0 ? 20 : -shift;
      copyRow(row, run.data(), rowStart, 7, c.srcLen, c.dstLen);
      copyColumn(column, run.data(), 11, columnStart, c.srcLen, c.dstLen);
      int expectedChanges = 0;
      auto expectedAt = [&](int d) {
        if (d < 0 || d >= count) return static_cast<int>(untouched);
        ++expectedChanges;
        return c.texels[static_cast<size_t>(d)] + 1;
      };
      for (int x = 0; x < frameWidth; ++x)
        ASSERT_EQ(row.at(x, 7), expectedAt(x - rowStart)) << "row pixel " << x - rowStart;
      for (int y = 0; y < frameHeight; ++y)
        ASSERT_EQ(column.at(11, y), expectedAt(y - columnStart))
            << "column pixel " << y - columnStart;
      // Nothing else in either frame changed.
      int changes = 0;
      for (uint8_t p : row.pixels) changes += p != untouched;
      for (uint8_t p : column.pixels) changes += p != untouched;
      EXPECT_EQ(changes, expectedChanges);
    }
  }
}

TEST(SpanCopiers, RowSkipsTexelZeroColumnWritesItAndOffsetsWrap) {
  const uint8_t run[] = {0, 250, 247, 5, 0};
  Frame row;
  copyRow(row, run, 100, 50, 4, 4, 9);
  EXPECT_EQ(row.at(100, 50), untouched);  // transparent
  EXPECT_EQ(row.at(101, 50), 3);          // 250 + 9 wraps to 3
  EXPECT_EQ(row.at(102, 50), 0);          // a sum that wraps to 0 is still written
  EXPECT_EQ(row.at(103, 50), 14);

  Frame column;
  copyColumn(column, run, 100, 50, 4, 4, 9);
  EXPECT_EQ(column.at(100, 50), 9);  // texel 0 is written as the offset
  EXPECT_EQ(column.at(100, 51), 3);
  EXPECT_EQ(column.at(100, 52), 0);
  EXPECT_EQ(column.at(100, 53), 14);
}

TEST(SpanCopiers, LeaveTheSharedPositionsAsTheCallerSetThem) {
  const std::vector<uint8_t> run = countingRun(120);
  Frame frame;
  copyRow(frame, run.data(), -40, 3, 120, 300);
  EXPECT_EQ(spanSource, run.data());
  EXPECT_EQ(spanDest.x, -40);
  EXPECT_EQ(spanDest.y, 3);
  copyColumn(frame, run.data(), 5, 190, 120, 30);
  EXPECT_EQ(spanSource, run.data());
  EXPECT_EQ(spanDest.x, 5);
  EXPECT_EQ(spanDest.y, 190);
}

// Every pair of lengths that fits inside the frame, on both copiers: the fast path finds each
// pixel's texel in closed form, and must give exactly what the plain stepping walks to.
TEST(SpanCopiers, EveryInFrameLengthMatchesThePlainStepping) {
  std::vector<uint8_t> run(frameWidth + 2);
  for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i % 250 + 1);
  Frame frame;
  for (const bool isRow : {true, false}) {
    const int longest = isRow ? frameWidth : frameHeight;
    for (int srcLen = -2; srcLen <= frameWidth; ++srcLen) {
      for (int dstLen = -2; dstLen <= longest; ++dstLen) {
        std::vector<int> texels(static_cast<size_t>(longest) + 1, -1);
        stepSpan(static_cast<int16_t>(srcLen), static_cast<int16_t>(dstLen),
                 [&](int pixel, int texel) { texels[static_cast<size_t>(pixel)] = texel; });
        if (texels.back() != -1) continue;  // a shrink's pixel past the span leaves the frame
        if (isRow) {
          copyRow(frame, run.data(), 0, 9, static_cast<int16_t>(srcLen),
                  static_cast<int16_t>(dstLen));
        } else {
          copyColumn(frame, run.data(), 9, 0, static_cast<int16_t>(srcLen),
                     static_cast<int16_t>(dstLen));
        }
        for (int k = 0; k < longest; ++k) {
          uint8_t& pixel =
              frame.pixels[static_cast<size_t>(isRow ? 9 * frameWidth + k : k * frameWidth + 9)];
          const int texel = texels[static_cast<size_t>(k)];
          ASSERT_EQ(pixel, texel < 0 ? untouched : run[static_cast<size_t>(texel)])
              << (isRow ? "row" : "column") << " srcLen " << srcLen << " dstLen " << dstLen
              << " pixel " << k;
          pixel = untouched;
        }
      }
    }
  }
}

// The copiers write into an exactly frame-sized buffer, so that AddressSanitizer sees any stray
// write; the reference is the plain stepping over unbounded coordinates, keeping what falls
// inside the frame.
TEST(SpanCopiers, ClipToTheFrameAndMatchThePlainStepping) {
  std::vector<uint8_t> run(700);
  std::mt19937 generator(1234);
  for (uint8_t& texel : run) texel = static_cast<uint8_t>(generator() % 4);  // zeros included
  std::uniform_int_distribution<int> length(-3, 660);
  std::uniform_int_distribution<int> along(-690, 690);
  std::uniform_int_distribution<int> across(-5, 325);

  for (int trial = 0; trial < 4000; ++trial) {
    const bool isRow = trial % 2 == 0;
    const auto srcLen = static_cast<int16_t>(length(generator));
    const auto dstLen = static_cast<int16_t>(length(generator));
    const int x = isRow ? along(generator) : across(generator);
    const int y = isRow ? across(generator) - 60 : along(generator);
    const auto offset = static_cast<uint8_t>(generator());
    SCOPED_TRACE(testing::Message() << (isRow ? "row" : "column") << " srcLen " << srcLen
                                    << " dstLen " << dstLen << " at " << x << "," << y);

    Frame expected;
    stepSpan(srcLen, dstLen, [&](int pixel, int texel) {
      const int px = isRow ? x + pixel : x;
      const int py = isRow ? y : y + pixel;
      const uint8_t value = run[static_cast<size_t>(texel)];
      if (px < 0 || px >= frameWidth || py < 0 || py >= frameHeight) return;
      if (isRow && value == 0) return;
      expected.pixels[static_cast<size_t>(py * frameWidth + px)] =
          static_cast<uint8_t>(value + offset);
    });

    Frame frame;
    if (isRow) {
      copyRow(frame, run.data(), x, y, srcLen, dstLen, offset);
    } else {
      copyColumn(frame, run.data(), x, y, srcLen, dstLen, offset);
    }
    ASSERT_EQ(frame.pixels, expected.pixels);
  }
}

// A planned row is the row copier replayed: the same pixels from the same texels, clipped alike,
// at whatever row it is copied to.
TEST(SpanCopiers, PlannedRowsMatchTheRowCopier) {
  std::vector<uint8_t> run(700);
  std::mt19937 generator(4321);
  for (uint8_t& texel : run) texel = static_cast<uint8_t>(generator() % 4);
  std::uniform_int_distribution<int> length(-3, 660);
  std::uniform_int_distribution<int> along(-690, 690);
  std::uniform_int_distribution<int> across(-5, 205);

  SpanRowPlan plan;
  for (int trial = 0; trial < 2000; ++trial) {
    const auto srcLen = static_cast<int16_t>(length(generator));
    const auto dstLen = static_cast<int16_t>(length(generator));
    const int x = along(generator);
    const auto offset = static_cast<uint8_t>(generator());
    SCOPED_TRACE(testing::Message() << "srcLen " << srcLen << " dstLen " << dstLen << " at " << x);

    Frame planned;
    spanTarget = planned.pixels.data();
    spanDest = {static_cast<int16_t>(x), 0};
    planSpanRow(srcLen, dstLen, plan);
    Frame expected;
    for (int row = 0; row < 3; ++row) {
      const int y = across(generator);
      copyRow(expected, run.data() + row, x, y, srcLen, dstLen, offset);
      spanTarget = planned.pixels.data();
      spanSource = run.data() + row;
      spanDest.y = static_cast<int16_t>(y);
      copyPlannedSpanRow(plan, offset);
    }
    ASSERT_EQ(planned.pixels, expected.pixels);
  }
}

}  // namespace
}  // namespace mode13
