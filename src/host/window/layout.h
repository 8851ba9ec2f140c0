// Where the 320x200 picture goes in the window for each scaling, and the window's default size.
#pragma once

#include "host/window/window.h"

namespace mode13::host {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The largest 4:3 rectangle that fits the output, centred: a CRT showed mode 13h's 320x200 on a
// 4:3 tube, so its pixels were taller than wide.
Rect aspectRect(int outputWidth, int outputHeight);

// The largest whole multiple of 320x200 that fits the output (at least 1), centred, square pixels.
Rect integerRect(int outputWidth, int outputHeight);

// The rectangle of the output that the picture fills with this scaling.
Rect pictureRect(Scaling scaling, int outputWidth, int outputHeight);

// The crisp intermediate picture of sharp scaling: each axis enlarged by the largest whole
// factor that does not exceed the target, so the smooth pass after it only blends pixel edges.
struct PixelFactors {
  int x = 1;
  int y = 1;
  friend bool operator==(const PixelFactors&, const PixelFactors&) = default;
};
PixelFactors sharpFactors(const Rect& target);

// Window size for a scale: N*320 wide at 4:3.
struct WindowSize {
  int w = 0;
  int h = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
WindowSize windowSizeForScale(int scale);
// The largest scale whose window fits the usable area; at least 1.
int defaultWindowScale(int usableWidth, int usableHeight);

}  // namespace mode13::host
