// Test oracle for sharp scaling: the plain floating-point definition, and how far a picture is
// from it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mode13::host {

// The plain definition of sharp scaling: enlarge by whole factors, then sample linearly at each
// output pixel's centre, in floating point.
inline std::vector<uint32_t> sharpOracle(const std::vector<uint32_t>& source, int width,
                                         int height) {
  const int fx = std::max(1, width / 320);
  const int fy = std::max(1, height / 200);
  const auto enlarged = [&](int x, int y) { return source[(y / fy) * 320 + x / fx]; };
  const auto sample = [](double position, int size, int& first, double& t) {
    position = std::clamp(position, 0.0, static_cast<double>(size - 1));
    first = static_cast<int>(position);
    t = position - first;
  };
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    int y0 = 0;
    double ty = 0;
    sample((y + 0.5) * 200 * fy / height - 0.5, 200 * fy, y0, ty);
    const int y1 = std::min(y0 + 1, 200 * fy - 1);
    for (int x = 0; x < width; ++x) {
      int x0 = 0;
      double tx = 0;
      sample((x + 0.5) * 320 * fx / width - 0.5, 320 * fx, x0, tx);
      const int x1 = std::min(x0 + 1, 320 * fx - 1);
      uint32_t pixel = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const auto channel = [&](int cx, int cy) {
          return static_cast<double>((enlarged(cx, cy) >> shift) & 0xFF);
        };
        const double top = channel(x0, y0) * (1 - tx) + channel(x1, y0) * tx;
        const double bottom = channel(x0, y1) * (1 - tx) + channel(x1, y1) * tx;
        pixel |= static_cast<uint32_t>(top * (1 - ty) + bottom * ty + 0.5) << shift;
      }
      out[static_cast<size_t>(y) * width + x] = pixel;
    }
  }
  return out;
}

// 8-bit weights and two truncating steps keep the real scaler within this of the oracle.
constexpr int kSharpTolerance = 3;

// The largest difference of one byte channel between a picture at a pitch and a packed one.
inline int largestChannelDifference(const std::vector<uint32_t>& got, size_t pitch,
                                    const std::vector<uint32_t>& want, int width) {
  int worst = 0;
  const size_t height = want.size() / static_cast<size_t>(width);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      const uint32_t a = got[y * pitch + x];
      const uint32_t b = want[y * static_cast<size_t>(width) + x];
      for (int shift = 0; shift < 32; shift += 8) {
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                         static_cast<int>((b >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

}  // namespace mode13::host
