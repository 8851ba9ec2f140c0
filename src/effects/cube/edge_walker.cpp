// The textured edge walker: Bresenham steppers for two opposite edges of a face, and the
// 4-connected textured line drawn between them on every step.
#include "effects/cube/edge_walker.h"

#include <cstddef>

namespace mode13 {

TexturedLineContext lineContext;

namespace {

int16_t narrow(int value) {
  return static_cast<int16_t>(value);
}

// One axis of startEdge: the absolute difference and the sign of end - start.
void startAxis(int16_t from, int16_t to, int16_t& delta, int16_t& step) {
  delta = narrow(to - from);
  step = 1;
  if (delta == 0) step = 0;
  if (delta < 0) {
    step = -1;
    delta = narrow(-delta);
  }
}

// The texel position steps by whole texels per pixel, so a row longer than the line is skipped
// through without a division: t is the index into the row, error the remainder of w / length.
struct TexelCursor {
  const uint8_t* row;
  int t;
  int error;
  int rowLength;
  int lineLength;

  uint8_t next() {
    error += rowLength;
    while (error > 0) {
      ++t;
      error -= lineLength;
    }
    return row[t];
  }
};

}  // namespace

void startEdge(int16_t x0, int16_t y0, int16_t x1, int16_t y1, EdgeStepper& stepper) {
  stepper.x = x0;
  stepper.y = y0;
  startAxis(x0, x1, stepper.deltaX, stepper.stepX);
  startAxis(y0, y1, stepper.deltaY, stepper.stepY);
  stepper.steps = stepper.deltaX > stepper.deltaY ? stepper.deltaX : stepper.deltaY;
  // -ceil(steps / 2): the arithmetic shift of the negated count.
  stepper.errorX = narrow(-stepper.steps >> 1);
  stepper.errorY = stepper.errorX;
}

void stepEdge(EdgeStepper& stepper) {
  stepper.errorX = narrow(stepper.errorX + stepper.deltaX);
  if (stepper.errorX >= 0) {
    stepper.errorX = narrow(stepper.errorX - stepper.steps);
    stepper.x = narrow(stepper.x + stepper.stepX);
  }
  stepper.errorY = narrow(stepper.errorY + stepper.deltaY);
  if (stepper.errorY >= 0) {
    stepper.errorY = narrow(stepper.errorY - stepper.steps);
    stepper.y = narrow(stepper.y + stepper.stepY);
  }
}

int16_t faceFacing(const Vertex* vertices, const int16_t* corners) {
  const Vertex& p0 = vertices[corners[0]];
  const Vertex& p1 = vertices[corners[1]];
  const Vertex& p2 = vertices[corners[2]];
  const int16_t ax = narrow(p1.screenX - p0.screenX);
  const int16_t ay = narrow(p1.screenY - p0.screenY);
  const int16_t bx = narrow(p2.screenX - p0.screenX);
  const int16_t by = narrow(p2.screenY - p0.screenY);
  return narrow(narrow(ax * by) - narrow(bx * ay));
}

// The plain form of the line: every step as an explicit branch. drawTexturedLine must match it
// pixel for pixel.
void drawTexturedLinePlain(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  const int dx = x1 >= x0 ? x1 - x0 : x0 - x1;
  const int dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const int columnStep = x1 < x0 ? -1 : 1;
  const int rowStep = y1 < y0 ? -frameWidth : frameWidth;
  const bool columnMajor = dx >= dy;
  const int length = columnMajor ? dx : dy;
  if (length == 0) return;

  const int rowLength = lineContext.rowLength;
  TexelCursor texel{lineContext.texelRow, 0, -(rowLength / 2), rowLength, length};
  uint8_t* p = lineContext.target + (y0 * 64 + y0 * 256) + x0;
  int error = -(length / 2);

  // On every minor-axis step the texel is written once more at the pixel that has moved along
  // one axis only, so that neighbouring lines of a face leave no holes between them.
  if (columnMajor) {
    for (int k = 0; k <= length; ++k) {
      const uint8_t value = texel.next();
      if (value != 0) *p = value;
      p += columnStep;
      error += dy;
      if (error >= 0) {
        error -= length;
        if (value != 0) *p = value;
        p += rowStep;
      }
    }
  } else {
    for (int k = 0; k <= length; ++k) {
      const uint8_t value = texel.next();
      if (value != 0) *p = value;
      error += dx;
      if (error >= 0) {
        error -= length;
        p += columnStep;
        if (value != 0) *p = value;
      }
      p += rowStep;
    }
  }
}

namespace {

// The stepping of drawTexturedLine in closed form, so that nothing passes from pixel to pixel but
// additions and no select waits on a comparison made for the pixel before:
// - pixel i takes texel ceil((ceil(w / 2) + i * w) / L) of the row, which is
//   floor((ceil(w / 2) + L - 1 + i * w) / L): a running sum in 32.32 fixed point with the
//   reciprocal ceil(2^32 / L), exact while the numerator times L stays below 2^32 (the
//   reciprocal's excess is below L);
// - after pixel k the line has made floor(((k + 1) * d + ceil(L / 2)) / L) minor steps, d being
//   the minor axis's distance: a fraction over 2^31 with the reciprocal ceil(2^31 / L), whose sum
//   carries into bit 31 on the pixels that step (at most one step a pixel, as d <= L). A line of
//   one step starts its error term outside the range that this assumes and goes the plain way.
// Lines of the frame are at most 317 steps long, far inside both bounds.
constexpr int longestClosedForm = 1024;

// One direction of the line, its steps fixed at compile time. Every pixel is written, a
// transparent texel writing back what the pixel held, and the second write of a pixel without a
// minor step lands on the same pixel again: with no scratch byte to point the writes at, the loop
// has few enough live values that the page's compiler keeps them in registers through its own
// unrolling, and gcc and clang make equally short code of it.
template <int majorStep, int minorStep, int extraStep>
void stepTexturedLine(uint8_t* p, const uint8_t* row, int length, uint64_t position,
                      uint64_t advance, uint32_t minorFraction, uint32_t minorAdvance) {
  for (int k = length; k >= 0; --k) {
    const uint8_t value = row[position >> 32];
    position += advance;
    *p = value != 0 ? value : *p;
    const uint32_t sum = minorFraction + minorAdvance;
    const auto minor = static_cast<std::ptrdiff_t>(sum >> 31);
    minorFraction = sum & 0x7FFFFFFFu;
    uint8_t* const extra = p + minor * extraStep;
    *extra = value != 0 ? value : *extra;
    p += majorStep + minor * minorStep;
  }
}

}  // namespace

void drawTexturedLine(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  const int dx = x1 >= x0 ? x1 - x0 : x0 - x1;
  const int dy = y1 >= y0 ? y1 - y0 : y0 - y1;
  const bool left = x1 < x0;
  const bool up = y1 < y0;
  const bool columnMajor = dx >= dy;
  const int length = columnMajor ? dx : dy;
  if (length == 0) return;
  const int rowLength = lineContext.rowLength;
  const auto firstNumerator = static_cast<uint64_t>(rowLength - rowLength / 2 + length - 1);
  const uint64_t lastNumerator = firstNumerator + static_cast<uint64_t>(length) * rowLength;
  if (length == 1 || length > longestClosedForm || rowLength < 0 ||
      lastNumerator * length >= (uint64_t{1} << 32)) {
    drawTexturedLinePlain(x0, y0, x1, y1);
    return;
  }

  const auto steps = static_cast<uint32_t>(length);
  const uint64_t reciprocal = uint64_t{0xFFFFFFFFu / steps} + 1;
  const uint32_t minorReciprocal = 0x7FFFFFFFu / steps + 1;
  const uint64_t position = firstNumerator * reciprocal;
  const uint64_t advance = static_cast<uint64_t>(rowLength) * reciprocal;
  const uint32_t minorFraction = (steps - steps / 2) * minorReciprocal;
  const uint32_t minorAdvance = static_cast<uint32_t>(columnMajor ? dy : dx) * minorReciprocal;
  const uint8_t* row = lineContext.texelRow;
  uint8_t* p = lineContext.target + (y0 * 64 + y0 * 256) + x0;

  // The extra pixel on a minor step has moved along the column axis only: for a column-major
  // line that is the major step, for a row-major line the minor one.
  const auto line = [&](auto step) {
    step(p, row, length, position, advance, minorFraction, minorAdvance);
  };
  constexpr int rowStep = frameWidth;
  if (columnMajor) {
    if (left) {
      up ? line(stepTexturedLine<-1, -rowStep, -1>) : line(stepTexturedLine<-1, rowStep, -1>);
    } else {
      up ? line(stepTexturedLine<1, -rowStep, 1>) : line(stepTexturedLine<1, rowStep, 1>);
    }
  } else if (left) {
    up ? line(stepTexturedLine<-rowStep, -1, -1>) : line(stepTexturedLine<rowStep, -1, -1>);
  } else {
    up ? line(stepTexturedLine<-rowStep, 1, 1>) : line(stepTexturedLine<rowStep, 1, 1>);
  }
}

int16_t fillTexturedQuad(const uint8_t* texture, int16_t w, int16_t h, const Vertex* vertices,
                         const int16_t* corners) {
  if (w < 2 || h < 2) return 1;

  const Vertex& c0 = vertices[corners[0]];
  const Vertex& c1 = vertices[corners[1]];
  const Vertex& c2 = vertices[corners[2]];
  const Vertex& c3 = vertices[corners[3]];
  EdgeStepper edgeA;
  EdgeStepper edgeB;
  startEdge(c0.screenX, c0.screenY, c3.screenX, c3.screenY, edgeA);
  startEdge(c1.screenX, c1.screenY, c2.screenX, c2.screenY, edgeB);

  lineContext.rowLength = w;
  lineContext.texelRow = texture;
  // A line reads up to ceil(w / 2) + 1 texels past its row, so from row h - 2 on it would leave
  // the texture: longer faces than 2h - 2 steps repeat that row for their last lines.
  const uint8_t* lastSafeRow = texture + (h - 2) * w;

  const bool longIsB = edgeB.steps > edgeA.steps;
  EdgeStepper& longEdge = longIsB ? edgeB : edgeA;
  EdgeStepper& shortEdge = longIsB ? edgeA : edgeB;
  const int n = longEdge.steps;
  const int m = shortEdge.steps;
  int shortError = -(n / 2);
  int rowError = -(n + 2);

  for (int line = 0; line <= n; ++line) {
    drawTexturedLine(edgeA.x, edgeA.y, edgeB.x, edgeB.y);
    stepEdge(longEdge);
    shortError += m;
    if (shortError >= 0) {
      stepEdge(shortEdge);
      shortError -= n;
    }
    rowError += h;
    while (rowError > 0) {
      if (lineContext.texelRow != lastSafeRow) lineContext.texelRow += w;
      rowError -= n + 2;
    }
  }
  return 1;
}

}  // namespace mode13
