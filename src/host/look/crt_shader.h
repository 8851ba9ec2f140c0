// The looks as OpenGL shaders, for the window (desktop OpenGL 3.3 or OpenGL ES 3.0) and the page
// (WebGL 2): the same sources under the version line of each. The CRT shader computes what the
// CPU reference (crt.h) defines, pixel for pixel.
#pragma once

#include <string>

namespace mode13::host {

inline constexpr char kDesktopGlslVersion[] = "#version 330 core";
inline constexpr char kEsGlslVersion[] = "#version 300 es";

// A triangle that covers the viewport, from gl_VertexID alone (no vertex data).
std::string lookVertexShader(const std::string& versionLine);

// The fragment shaders draw the 320 x 200 picture (texture unit 0) into the rectangle `origin`
// (its lower left corner in window coordinates) and `size` (device pixels).
//
// The CRT look takes two passes. The first draws `beams`, a texture of `width` x 201 texels of
// four 32-bit unsigned integers (a framebuffer of its own, viewport at 0, 0): for each column of
// the rectangle and each pair of neighbouring source rows, the beam along them (crt.h), from the
// picture in an sRGB texture (`picture`, so that the sampler gives light); its uniforms are
// `width` and crt.h's edgeWidth. The second draws the rectangle from `beams` (texture unit 0);
// its uniforms are crt.h's parameters by their names: scanlinesPerRow, rowShift, footprint,
// widthDark, widthBright, and maskOwn and maskOther, the mask's factors (maskFactor) times the
// light's scale (15/16 over the footprint).
inline constexpr int kCrtBeamRows = 201;
std::string crtBeamsFragmentShader(const std::string& versionLine);
// `taps`: the scanlines that can reach a device row, crtTaps(parameters) (2 or 3).
std::string crtFragmentShader(const std::string& versionLine, int taps);

// The CRT passes' uniforms for a rectangle of width x height device pixels, and which second pass
// (2 or 3 scanlines a row) draws it.
struct CrtUniforms {
  float edgeWidth = 1;
  float scanlinesPerRow = 1;
  float rowShift = 0;
  float footprint = 1;
  float widthDark = 1;
  float widthBright = 1;
  float maskOwn = 1;
  float maskOther = 1;
  int taps = 3;
};
CrtUniforms crtUniforms(int width, int height);

// Sharp: `picture` holds the colours as they are; `factors` are the whole factors of the
// crisp enlargement, blended linearly to the rectangle's size (as the window's sharp scaling).
std::string sharpFragmentShader(const std::string& versionLine);

}  // namespace mode13::host
