// The CRT look's definition: tiers by device pixels per scanline, the beam's profile, the
// aperture grille, the beam's rise along a scanline, and the picture drawn with them.
#include "host/look/crt.h"

#include <algorithm>
#include <cmath>

#include "host/front_end.h"

namespace mode13::host {
namespace {

constexpr int kSourceWidth = 320;

// Where each 8-bit sRGB code begins in light: code k is the nearest for light from
// thresholds[k] up to thresholds[k + 1]. Halfway between two codes in the encoded scale.
struct SrgbTables {
  std::array<float, 256> decoded{};
  std::array<float, 257> thresholds{};
  // Light in steps of 1/4096: the code at each step's start. A step spans less than one code
  // (the curve's steepest slope is 12.92 x 255 codes per unit of light), so the code of any light
  // is this one or the next.
  std::array<uint8_t, 4097> coarse{};
};

double decodeSrgb(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

uint8_t encodeByThresholds(const SrgbTables& tables, float light) {
  // The last threshold not above the light.
  const auto above =
      std::upper_bound(tables.thresholds.begin() + 1, tables.thresholds.end() - 1, light);
  return static_cast<uint8_t>(above - (tables.thresholds.begin() + 1));
}

SrgbTables buildSrgbTables() {
  SrgbTables tables;
  for (int code = 0; code < 256; ++code) {
    tables.decoded[static_cast<size_t>(code)] = static_cast<float>(decodeSrgb(code / 255.0));
  }
  // Light is clamped to 0 to 1 before it is encoded: these two are never reached.
  tables.thresholds[0] = -1;
  for (int code = 1; code < 256; ++code) {
    tables.thresholds[static_cast<size_t>(code)] =
        static_cast<float>(decodeSrgb((code - 0.5) / 255.0));
  }
  tables.thresholds[256] = 2;
  for (int step = 0; step <= 4096; ++step) {
    tables.coarse[static_cast<size_t>(step)] =
        encodeByThresholds(tables, static_cast<float>(step) / 4096.0f);
  }
  return tables;
}

const SrgbTables& srgbTables() {
  static const SrgbTables tables = buildSrgbTables();
  return tables;
}

// The same code as encodeByThresholds for light within 0 to 1, from its step in the coarse
// table and one comparison.
inline uint32_t encodeStep(const SrgbTables& tables, float light, int32_t step) {
  const uint32_t code = tables.coarse[static_cast<size_t>(step)];
  return code + (light >= tables.thresholds[code + 1u] ? 1u : 0u);
}

// The integral of (1 - x^2)^2 from 0 to x, for x within -1 to 1; 8/15 at 1.
inline float profileIntegral(float x) {
  // Written as selections, which compile to vector minimum and maximum instructions.
  x = x > 1.0f ? 1.0f : x;
  x = x < -1.0f ? -1.0f : x;
  const float square = x * x;
  return x * (1.0f - square * (2.0f / 3.0f - square * 0.2f));
}

// Each tier's beam and mask, chosen by looking at pictures (tools/draw_look), in crtTier's
// order. The two larger tiers keep widthBright + footprint / 2 within 1 scanline, so that two
// scanlines reach a device row; the smaller ones widen the beams until the scanlines fade.
struct TierLook {
  float widthDark;
  float widthBright;
  float maskStrength;
};
constexpr std::array<TierLook, 4> kTierLooks = {{
    {0.5f, 0.8f, 0.35f},   // fine
    {0.6f, 0.75f, 0.25f},  // standard
    {0.85f, 1.0f, 0},      // soft
    {1.0f, 1.0f, 0},       // flat
}};

}  // namespace

CrtTier crtTier(int height) {
  // In device pixels per scanline: 3 and more, 2, 1, under 1.
  if (height >= 3 * kScanlines) return CrtTier::fine;
  if (height >= 2 * kScanlines) return CrtTier::standard;
  if (height >= kScanlines) return CrtTier::soft;
  return CrtTier::flat;
}

CrtParameters crtParameters(int width, int height, bool halvedColour) {
  CrtParameters p;
  p.width = std::max(1, width);
  p.height = std::max(1, height);
  p.tier = crtTier(p.height);
  p.scanlinesPerRow = static_cast<float>(kScanlines) / static_cast<float>(p.height);
  p.footprint = std::min(1.0f, p.scanlinesPerRow);
  const int wholeRows = p.height / kScanlines;
  p.rowShift = wholeRows >= 2 && wholeRows % 2 == 0 ? 0.5f : 0.0f;
  const TierLook& look = kTierLooks[static_cast<size_t>(p.tier)];
  p.widthDark = look.widthDark;
  p.widthBright = look.widthBright;
  p.maskStrength = look.maskStrength;
  if (halvedColour) p.maskStrength = 0;
  // Half a source pixel, but never under one device pixel: an edge drawn in fewer would alias.
  const float sourcePerDevice = static_cast<float>(kSourceWidth) / static_cast<float>(p.width);
  p.edgeWidth = std::clamp(sourcePerDevice, 0.5f, 1.0f);
  return p;
}

int crtTaps(const CrtParameters& p) {
  return p.widthBright + 0.5f * p.footprint <= 1.0f ? 2 : 3;
}

float srgbToLinear(uint8_t value) {
  return srgbTables().decoded[value];
}

uint8_t linearToSrgb8(float light) {
  return encodeByThresholds(srgbTables(), std::clamp(light, 0.0f, 1.0f));
}

float beamWidth(const CrtParameters& p, float light) {
  return p.widthDark + (p.widthBright - p.widthDark) * light;
}

float scanlineShare(float width, float from, float to) {
  const float inverse = 1.0f / width;
  return (15.0f / 16.0f) * (profileIntegral(to * inverse) - profileIntegral(from * inverse));
}

float maskFactor(const CrtParameters& p, int column, int channel) {
  const float mean = (3.0f - 2.0f * p.maskStrength) / 3.0f;
  const float own = column % 3 == channel ? 1.0f : 1.0f - p.maskStrength;
  return own / mean;
}

float edgeWeight(const CrtParameters& p, float t) {
  const float start = 0.5f - 0.5f * p.edgeWidth;
  const float x = std::clamp((t - start) / p.edgeWidth, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

void prepareCrt(CrtRenderer& r, int width, int height, bool halvedColour) {
  r.parameters = crtParameters(width, height, halvedColour);
  const CrtParameters& p = r.parameters;
  r.columns.assign(static_cast<size_t>(p.width), {});
  const float sourcePerDevice = static_cast<float>(kSourceWidth) / static_cast<float>(p.width);
  for (int x = 0; x < p.width; ++x) {
    const float u = (static_cast<float>(x) + 0.5f) * sourcePerDevice - 0.5f;
    const float left = std::floor(u);
    CrtColumn& column = r.columns[static_cast<size_t>(x)];
    const int first = static_cast<int>(left);
    column.left = static_cast<uint16_t>(std::clamp(first, 0, kSourceWidth - 1));
    column.right = static_cast<uint16_t>(std::clamp(first + 1, 0, kSourceWidth - 1));
    column.weight = edgeWeight(p, u - left);
  }
  r.rows.assign(static_cast<size_t>(p.height), {});
  for (int y = 0; y < p.height; ++y) {
    // The row's centre in scanlines (scanline j's centre at j), and its footprint around it.
    const float v = (static_cast<float>(y) + 0.5f + p.rowShift) * p.scanlinesPerRow - 0.5f;
    const float from = v - 0.5f * p.footprint;
    const float to = v + 0.5f * p.footprint;
    const int nearest = static_cast<int>(std::floor(v + 0.5f));
    CrtRow& row = r.rows[static_cast<size_t>(y)];
    for (int scanline = nearest - 1; scanline <= nearest + 1; ++scanline) {
      const auto centre = static_cast<float>(scanline);
      // A beam ends at its half width: scanlines further off give this row nothing.
      const bool reaches = from - centre < p.widthBright && centre - to < p.widthBright;
      if (scanline < 0 || scanline >= kScanlines || !reaches) continue;
      row.taps[static_cast<size_t>(row.count++)] = {scanline / 2, from - centre, to - centre};
    }
  }
  const float rowGain = (15.0f / 16.0f) / p.footprint;
  for (int channel = 0; channel < 3; ++channel) {
    const auto c = static_cast<size_t>(channel);
    std::vector<float>& gain = r.columnGain[c];
    gain.resize(static_cast<size_t>(p.width));
    for (int x = 0; x < p.width; ++x) {
      gain[static_cast<size_t>(x)] = maskFactor(p, x, channel) * rowGain;
    }
    for (CrtBeam& beam : r.beams) {
      beam.light[c].assign(r.columns.size(), 0);
      beam.inverseWidth[c].assign(r.columns.size(), 0);
      beam.sourceRow = -1;
    }
    r.light[c].assign(r.columns.size(), 0);
    r.steps[c].assign(r.columns.size(), 0);
  }
}

namespace {

// A source row's beam along the output: the beam rising from pixel to pixel, per channel.
void traceBeam(const CrtRenderer& r, const uint8_t* sourceRow, CrtBeam& beam) {
  const CrtParameters& p = r.parameters;
  const size_t width = r.columns.size();
  for (size_t channel = 0; channel < 3; ++channel) {
    float* light = beam.light[channel].data();
    float* inverse = beam.inverseWidth[channel].data();
    const float* palette = r.palette.data() + channel;
    for (size_t x = 0; x < width; ++x) {
      const CrtColumn& column = r.columns[x];
      const float left = palette[3 * sourceRow[column.left]];
      const float right = palette[3 * sourceRow[column.right]];
      light[x] = left + (right - left) * column.weight;
    }
    for (size_t x = 0; x < width; ++x) inverse[x] = 1.0f / beamWidth(p, light[x]);
  }
}

// The beam of a source row, traced once and kept while rows need it.
const CrtBeam& beamOf(CrtRenderer& r, const uint8_t* pixels, int sourceRow) {
  for (const CrtBeam& beam : r.beams) {
    if (beam.sourceRow == sourceRow) return beam;
  }
  // Rows go down the picture: the slot of the lower-numbered row is the one done with.
  CrtBeam& slot = r.beams[0].sourceRow < r.beams[1].sourceRow ? r.beams[0] : r.beams[1];
  traceBeam(r, pixels + static_cast<size_t>(sourceRow) * kSourceWidth, slot);
  slot.sourceRow = sourceRow;
  return slot;
}

// The profile's area between from and to (relative to the scanline's centre), in half widths.
inline float profileArea(float inverseWidth, float from, float to) {
  return profileIntegral(to * inverseWidth) - profileIntegral(from * inverseWidth);
}

// One scanline's light within the row's footprint, added to the row's light (before the gain).
void addScanline(const float* beam, const float* inverse, float from, float to, float* light,
                 size_t width) {
  for (size_t x = 0; x < width; ++x) light[x] += beam[x] * profileArea(inverse[x], from, to);
}

}  // namespace

void drawCrt(CrtRenderer& r, const uint8_t* pixels, const uint8_t* dac, const PixelLayout& layout,
             uint32_t* out, size_t pitchPixels) {
  for (size_t i = 0; i < r.palette.size(); ++i) {
    r.palette[i] = srgbToLinear(dacComponentTo8Bit(dac[i]));
  }
  for (CrtBeam& beam : r.beams) beam.sourceRow = -1;
  const SrgbTables& tables = srgbTables();
  const size_t width = r.columns.size();
  for (size_t y = 0; y < r.rows.size(); ++y) {
    const CrtRow& row = r.rows[y];
    for (auto& light : r.light) std::fill(light.begin(), light.end(), 0.0f);
    for (int tap = 0; tap < row.count; ++tap) {
      const CrtTap& t = row.taps[static_cast<size_t>(tap)];
      const CrtBeam& beam = beamOf(r, pixels, t.sourceRow);
      for (size_t channel = 0; channel < 3; ++channel) {
        addScanline(beam.light[channel].data(), beam.inverseWidth[channel].data(), t.from, t.to,
                    r.light[channel].data(), width);
      }
    }
    uint32_t* dest = out + y * pitchPixels;
    const float* red = r.light[0].data();
    const float* green = r.light[1].data();
    const float* blue = r.light[2].data();
    // The row's brightness, clamped, and its step in the coarse table, in vector loops; then the
    // table look-ups.
    for (size_t channel = 0; channel < 3; ++channel) {
      float* light = r.light[channel].data();
      int32_t* step = r.steps[channel].data();
      const float* gain = r.columnGain[channel].data();
      for (size_t x = 0; x < width; ++x) {
        float value = light[x] * gain[x];
        value = value < 1.0f ? value : 1.0f;
        value = value > 0.0f ? value : 0.0f;
        light[x] = value;
        step[x] = static_cast<int32_t>(value * 4096.0f);
      }
    }
    const int32_t* redStep = r.steps[0].data();
    const int32_t* greenStep = r.steps[1].data();
    const int32_t* blueStep = r.steps[2].data();
    for (size_t x = 0; x < width; ++x) {
      dest[x] = layout.opaqueBits | (encodeStep(tables, red[x], redStep[x]) << layout.redShift) |
                (encodeStep(tables, green[x], greenStep[x]) << layout.greenShift) |
                (encodeStep(tables, blue[x], blueStep[x]) << layout.blueShift);
    }
  }
}

}  // namespace mode13::host
