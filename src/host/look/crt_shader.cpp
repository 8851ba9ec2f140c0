// The looks' shader sources. Every step of the CRT shaders has its counterpart in crt.cpp; a
// change to one is a change to the other (the window's and the page's tests compare them).
#include "host/look/crt_shader.h"

#include "host/look/crt.h"

namespace mode13::host {
namespace {

// Holds the GLSL text of the looks and builds complete shaders from it: a version line, the
// precision block for fragment shaders, then a body. The CRT look takes two passes: the first
// packs the light of two neighbouring source rows into each texel, and the second reads one such
// texel per device pixel and weighs the scanlines in it. The sharp look takes one pass from the
// picture. crtUniforms derives the CRT passes' numbers from crtParameters, the source that
// drawCrt's settings come from too, and its tap count must be the one the second pass is built
// with.
constexpr char kPrecision[] = R"(
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp usampler2D;
)";

// The CRT look's first pass: along each scanline, the beam rising from pixel to pixel, for two
// neighbouring source rows at once (row r - 1 and row r in the pass's row r, black outside the
// picture), each gun's light kept in 16 bits.
constexpr char kCrtBeamsBody[] = R"(
uniform sampler2D picture;
uniform float width;
uniform float edgeWidth;
out uvec4 beams;

vec3 beamOf(int row, int left, int right, float weight) {
  if (row < 0 || row > 199) return vec3(0.0);
  vec3 a = texelFetch(picture, ivec2(left, row), 0).rgb;
  vec3 b = texelFetch(picture, ivec2(right, row), 0).rgb;
  return a + (b - a) * weight;
}

void main() {
  float u = gl_FragCoord.x * (320.0 / width) - 0.5;
  float leftEdge = floor(u);
  float start = 0.5 - 0.5 * edgeWidth;
  float rise = clamp((u - leftEdge - start) / edgeWidth, 0.0, 1.0);
  float weight = rise * rise * (3.0 - 2.0 * rise);
  int left = clamp(int(leftEdge), 0, 319);
  int right = clamp(int(leftEdge) + 1, 0, 319);
  int row = int(gl_FragCoord.y);
  uvec3 upper = uvec3(beamOf(row - 1, left, right, weight) * 65535.0 + 0.5);
  uvec3 lower = uvec3(beamOf(row, left, right, weight) * 65535.0 + 0.5);
  beams = uvec4(upper | (lower << 16u), 0u);
}
)";

// The second pass: across the scanlines, the light of the three scanlines nearest each device
// row that falls within the row's footprint (two source rows: one texel of the first pass), the
// aperture grille, and sRGB out.
constexpr char kCrtBody[] = R"(
uniform usampler2D beams;
uniform vec2 origin;
uniform vec2 size;
uniform float scanlinesPerRow;
uniform float rowShift;
uniform float footprint;
uniform float widthDark;
uniform float widthBright;
uniform float maskOwn;
uniform float maskOther;
out vec4 colour;

// The integral of (1 - x^2)^2 from 0 to x, x within -1 to 1.
vec3 profileIntegral(vec3 x) {
  x = clamp(x, -1.0, 1.0);
  vec3 square = x * x;
  return x * (1.0 - square * (2.0 / 3.0 - square * 0.2));
}

// The light of a scanline whose centre is at `centre` within the footprint, for a beam and the
// inverse of its half width.
vec3 scanlineLight(vec3 beam, vec3 inverse, float centre, float from, float to) {
  return beam * (profileIntegral((to - centre) * inverse) -
                 profileIntegral((from - centre) * inverse));
}

// sRGB's curve: above its linear toe, 1.055 x^(1 / 2.4) - 0.055 as a sum of x's square, fourth
// and eighth roots and x, within 0.012 / 255 of it (a pow costs more on a CPU's vector units).
vec3 encodeSrgb(vec3 light) {
  vec3 root2 = sqrt(light);
  vec3 root4 = sqrt(root2);
  vec3 root8 = sqrt(root4);
  vec3 curve = 0.6423789 * root2 + 0.7120952 * root4 - 0.3368636 * root8 - 0.0175677 * light;
  return mix(light * 12.92, curve, step(vec3(0.0031308), light));
}

void main() {
  vec2 local = gl_FragCoord.xy - origin;
  float fromTop = size.y - local.y;
  float v = (fromTop + rowShift) * scanlinesPerRow - 0.5;
  float from = v - 0.5 * footprint;
  float to = v + 0.5 * footprint;
  // The scanlines that can reach the row: from `first` on, TAPS of them (crt.h's tiers keep the
  // beams narrow enough for two where the picture is large). They draw two neighbouring source
  // rows, one texel of the first pass; a scanline outside the picture has a black beam there.
#if TAPS == 2
  int first = int(floor(v));
#else
  int first = int(floor(v + 0.5)) - 1;
#endif
  int pairRow = (first + 2) >> 1;
  uvec3 pair = texelFetch(beams, ivec2(int(local.x), pairRow), 0).rgb;
  vec3 upperBeam = vec3(ivec3(pair & 0xFFFFu)) * (1.0 / 65535.0);
  vec3 lowerBeam = vec3(ivec3(pair >> 16u)) * (1.0 / 65535.0);
  vec3 upperInverse = 1.0 / (widthDark + (widthBright - widthDark) * upperBeam);
  vec3 lowerInverse = 1.0 / (widthDark + (widthBright - widthDark) * lowerBeam);
  // The first scanline draws the upper row, the second the upper too when the first is even
  // (two scanlines of one row), the third the lower.
  bool secondUpper = (first & 1) == 0;
  float centre = float(first);
  vec3 light = scanlineLight(upperBeam, upperInverse, centre, from, to) +
               scanlineLight(secondUpper ? upperBeam : lowerBeam,
                             secondUpper ? upperInverse : lowerInverse, centre + 1.0, from, to);
#if TAPS == 3
  light += scanlineLight(lowerBeam, lowerInverse, centre + 2.0, from, to);
#endif
  // The aperture grille: a column of one phosphor per device pixel. (Column modulo 3 in floating
  // point: an integer division is a slow loop on a CPU's vector units, as llvmpipe's.)
  int phase = int(fract(local.x * (1.0 / 3.0)) * 3.0);
  vec3 own = vec3(float(phase == 0), float(phase == 1), float(phase == 2));
  light *= mix(vec3(maskOther), vec3(maskOwn), own);
  colour = vec4(encodeSrgb(clamp(light, 0.0, 1.0)), 1.0);
}
)";

// Enlarges the picture by whole factors with hard pixels, then samples that linearly at the
// output's size, so that only device pixels on a source pixel's edge are blended. With factor 3
// and 800 columns, enlarged is 960: local.x 0.5 gives position 0.1, between enlarged pixels 0 and
// 1, both source pixel 0, so no blend; local.x 2.5 gives 2.5, between 2 and 3, an even mix of
// source pixels 0 and 1. Adding 0.5 before the division keeps rounding from landing in the pixel
// before. Each factor must be at least 1.
constexpr char kSharpBody[] = R"(
uniform sampler2D picture;
uniform vec2 origin;
uniform vec2 size;
uniform ivec2 factors;
out vec4 colour;

void main() {
  vec2 local = gl_FragCoord.xy - origin;
  vec2 enlarged = vec2(ivec2(320, 200) * factors);
  vec2 position = clamp(vec2(local.x, size.y - local.y) * enlarged / size - 0.5, vec2(0.0),
                        enlarged - 1.0);
  vec2 first = floor(position);
  vec2 t = position - first;
  ivec2 a = ivec2(first);
  ivec2 b = min(a + 1, ivec2(enlarged) - 1);
  // The source pixels of the enlarged ones: a division in floating point (see the CRT shader).
  vec2 inverse = 1.0 / vec2(factors);
  ivec2 sa = ivec2((vec2(a) + 0.5) * inverse);
  ivec2 sb = ivec2((vec2(b) + 0.5) * inverse);
  vec4 topLeft = texelFetch(picture, sa, 0);
  vec4 topRight = texelFetch(picture, ivec2(sb.x, sa.y), 0);
  vec4 bottomLeft = texelFetch(picture, ivec2(sa.x, sb.y), 0);
  vec4 bottomRight = texelFetch(picture, sb, 0);
  colour = mix(mix(topLeft, topRight, t.x), mix(bottomLeft, bottomRight, t.x), t.y);
}
)";

// Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3): one triangle that covers the whole
// viewport, without a vertex buffer. It passes nothing on, so the fragment shaders work from
// gl_FragCoord.
constexpr char kVertexBody[] = R"(
void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1));
  gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";

// GLSL wants the version line before everything else, and the precision block has to precede the
// body's declarations: GLSL ES gives fragment floats and unsigned samplers no default precision.
std::string fragment(const std::string& versionLine, const char* body) {
  return versionLine + "\n" + kPrecision + body;
}

}  // namespace

// Needs no precision block, since GLSL ES vertex shaders default to highp for float and int. The
// version line must name a GLSL with gl_VertexID, which ES has from 3.00.
std::string lookVertexShader(const std::string& versionLine) {
  return versionLine + "\n" + kVertexBody;
}

// The target must hold unsigned 32-bit channels, be as wide as the output picture and have 201
// rows: row 0 pairs black with source row 0, row 200 pairs source row 199 with black. Row 0 is the
// picture's top here; the second pass does the vertical flip. Nothing in either pass decodes sRGB,
// so the picture's texels must read as linear light.
std::string crtBeamsFragmentShader(const std::string& versionLine) {
  return fragment(versionLine, kCrtBeamsBody);
}

// TAPS is fixed when the shader is compiled, so a size whose tap count differs needs another
// program. At v = 10.3, two taps read scanlines 10 and 11, both source row 5, from texel row 6;
// three taps read 9, 10 and 11, source rows 4 and 5, from texel row 5. Values other than 2 and 3
// have no matching branch.
std::string crtFragmentShader(const std::string& versionLine, int taps) {
  return versionLine + "\n#define TAPS " + std::to_string(taps) + "\n" + kPrecision + kCrtBody;
}

// Writes its blend as read, with no sRGB encoding, so the mixing happens in whatever scale the
// picture's texels have.
std::string sharpFragmentShader(const std::string& versionLine) {
  return fragment(versionLine, kSharpBody);
}

// Width and height are those of the rectangle the picture fills, not of the whole window, because
// the tier and the scanline spacing follow from them.
CrtUniforms crtUniforms(int width, int height) {
  const CrtParameters p = crtParameters(width, height);
  // The mask's factors with the rest of the light's scale (as drawCrt's columnGain).
  const float scale = (15.0f / 16.0f) / p.footprint;
  // The values are matched to fields by position, and neighbouring floats would swap without an
  // error. Column 0 is red's, so channel 0 gives the mask's own factor and channel 1 the other. At
  // 1200 rows the mask strength is 0.35 and the footprint 1/3: the factors 1.304 and 0.848 times
  // the scale 2.8125 give about 3.67 and 2.38.
  return {p.edgeWidth,
          p.scanlinesPerRow,
          p.rowShift,
          p.footprint,
          p.widthDark,
          p.widthBright,
          maskFactor(p, 0, 0) * scale,
          maskFactor(p, 0, 1) * scale,
          crtTaps(p)};
}

}  // namespace mode13::host
