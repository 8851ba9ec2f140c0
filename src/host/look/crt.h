// The CRT look's one definition: the picture as a 31 kHz VGA monitor drew it, in linear light
// with sRGB out. The window's and the page's shaders compute the same (crt_shader.h) and are
// tested against it; video recordings are drawn by it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/window/picture_convert.h"

namespace mode13::host {

// Mode 13h is double-scanned: each of the 200 rows is drawn by the beam as two scanlines.
inline constexpr int kScanlines = 400;

// How much of the tube's structure an output can show, by the device pixels that each scanline
// gets (the picture's height / 400). Thin scanlines and a fine mask on few device pixels beat
// against the pixel grid (moire) and darken the picture, so the look gives them up step by step.
enum class CrtTier {
  fine,      // 3 or more device pixels per scanline (1200 rows and up): full scanlines and mask
  standard,  // 2 to 3 (800 to 1199 rows): scanlines and a lighter mask
  soft,      // 1 to 2 (400 to 799 rows): no mask, soft scanlines
  flat,      // under 1 (fewer rows than scanlines): no mask, no scanline structure
};

// The look's settings for a picture of width x height device pixels (the 4:3 rectangle the
// picture fills). Distances across scanlines are in scanlines (centre to centre 1), along them
// in source pixels.
struct CrtParameters {
  CrtTier tier = CrtTier::flat;
  int width = 0;
  int height = 0;
  float scanlinesPerRow = 1;  // 400 / height: how many scanlines one device row spans
  // The scanlines' offset, in device rows: with an even whole number of rows a scanline, the
  // scanlines' centres would fall between two rows, which would share the beam alike and show no
  // scanline at all; half a row puts them on a row's centre. A row's centre, in scanlines (the
  // centre of scanline j at j), is (row + 0.5 + rowShift) * scanlinesPerRow - 0.5.
  float rowShift = 0;
  // The part of the beam's light that one device row gathers: its own span, but never more
  // than one scanline, so that a small picture keeps its rows apart.
  float footprint = 1;
  float widthDark = 1;     // the beam's half width, where its profile ends, at black...
  float widthBright = 1;   // ...and at full brightness: a brighter beam spreads (bloom)
  float maskStrength = 0;  // how much the aperture grille takes from the other two colours
  float edgeWidth = 1;     // the beam's rise from one pixel to the next, in source pixels
};

CrtTier crtTier(int height);
// `halvedColour`: the output keeps colour at half resolution (4:2:0 video), too coarse for the
// mask, whose columns are colour at a third of the pixel frequency: the look is drawn without it.
CrtParameters crtParameters(int width, int height, bool halvedColour = false);
// How many scanlines can give light to one device row: 2 where the beams' half width and half
// the footprint stay within one scanline (the larger tiers, so that the shaders do less), else 3.
int crtTaps(const CrtParameters& p);

// ---- The look's parts, as plain functions (each unit-tested).

// An 8-bit sRGB value as light, 0 to 1.
float srgbToLinear(uint8_t value);
// Light back to the nearest 8-bit sRGB value (nearest in the encoded scale), 0 to 1 clamped.
uint8_t linearToSrgb8(float light);

// The beam's half width for a gun at this light (0 to 1).
float beamWidth(const CrtParameters& p, float light);
// The share of a scanline's light that falls between distances `from` and `to` (from < to) of
// its centre, for a beam of half width `width`: the beam's profile across the scanline is
// (1 - (d / width)^2)^2 within the half width, scaled so that the whole scanline's share is 1. A
// wider, brighter beam spreads the same light further, and a picture keeps its brightness.
float scanlineShare(float width, float from, float to);

// The aperture grille: columns of red, green and blue phosphor, one device pixel each. The factor
// of a gun's light in a column, scaled so that the mean over the three columns is 1.
float maskFactor(const CrtParameters& p, int column, int channel);

// The weight of the right-hand pixel at `t` (0 to 1) between the centres of two neighbours: the
// beam rises over `edgeWidth` source pixels around their common edge.
float edgeWeight(const CrtParameters& p, float t);

// ---- The whole picture.

// The columns' and rows' parts that every frame of one size shares.
struct CrtColumn {
  uint16_t left = 0;   // source pixel (column of the 320 x 200 picture)
  uint16_t right = 0;  // its neighbour
  float weight = 0;    // of the right one
};
// A scanline that may give light to a device row: the source row it draws and the distances of
// the row's footprint from its centre.
struct CrtTap {
  int sourceRow = 0;
  float from = 0;
  float to = 0;
};
struct CrtRow {
  std::array<CrtTap, 3> taps{};
  int count = 0;
};

// A source row's beam along the output, per channel: its light, and the inverse of its half
// width (beamWidth), which every device row that the row's scanlines reach needs.
struct CrtBeam {
  std::array<std::vector<float>, 3> light;
  std::array<std::vector<float>, 3> inverseWidth;
  int sourceRow = -1;
};

struct CrtRenderer {
  CrtParameters parameters;
  std::vector<CrtColumn> columns;
  std::vector<CrtRow> rows;
  // Per channel and column: the mask's factor and the scale from the light that a device row
  // gathers to its brightness (15/16, the inverse of the profile's area, over the footprint).
  std::array<std::vector<float>, 3> columnGain;
  // Scratch: the beams of the two source rows that the current device row's scanlines draw, and
  // the row's light per channel.
  std::array<CrtBeam, 2> beams;
  std::array<std::vector<float>, 3> light;
  std::array<std::vector<int32_t>, 3> steps;  // the light's steps of 1/4096, for sRGB out
  std::array<float, 256 * 3> palette{};       // the DAC's colours as light
};

void prepareCrt(CrtRenderer& renderer, int width, int height, bool halvedColour = false);

// Draws a 320 x 200 picture (palette indices and the 6-bit DAC) with the look into width x
// height pixels (prepareCrt's) at the pitch, in the layout's byte order.
void drawCrt(CrtRenderer& renderer, const uint8_t* pixels, const uint8_t* dac,
             const PixelLayout& layout, uint32_t* out, size_t pitchPixels);

}  // namespace mode13::host
