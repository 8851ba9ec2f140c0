// Where the picture goes in the window for each scaling, and the window's default size.
#include "host/window/layout.h"

#include <algorithm>

namespace mode13::host {

// Empty output gives an all-zero rectangle, which drawPicture takes as nothing to draw.
Rect aspectRect(int outputWidth, int outputHeight) {
  if (outputWidth <= 0 || outputHeight <= 0) return {};
  Rect rect;
  // Cross-multiplied so that no ratio is rounded. For 1920x1080, 5760 exceeds 4320, so the height
  // is the limit: 1440x1080 with 240 columns left on either side.
  if (outputWidth * 3 <= outputHeight * 4) {
    rect.w = outputWidth;
    rect.h = outputWidth * 3 / 4;
  } else {
    rect.h = outputHeight;
    rect.w = outputHeight * 4 / 3;
  }
  rect.x = (outputWidth - rect.w) / 2;
  rect.y = (outputHeight - rect.h) / 2;
  return rect;
}

Rect integerRect(int outputWidth, int outputHeight) {
  if (outputWidth <= 0 || outputHeight <= 0) return {};
  // 1920x1080 allows 6 across and 5 down; the smaller, 5, gives 1600x1000.
  const int factor =
      std::max(1, std::min(outputWidth / kPictureWidth, outputHeight / kPictureHeight));
  Rect rect;
  rect.w = kPictureWidth * factor;
  rect.h = kPictureHeight * factor;
  // A window smaller than the picture shows its middle: the offsets go negative.
  rect.x = (outputWidth - rect.w) / 2;
  rect.y = (outputHeight - rect.h) / 2;
  return rect;
}

Rect pictureRect(Scaling scaling, int outputWidth, int outputHeight) {
  return scaling == Scaling::integer ? integerRect(outputWidth, outputHeight)
                                     : aspectRect(outputWidth, outputHeight);
}

PixelFactors sharpFactors(const Rect& target) {
  // A 1440x1080 target gives 4 and 5. The minimum of 1 keeps the intermediate picture from having
  // no size when the target is smaller than 320x200.
  return {std::max(1, target.w / kPictureWidth), std::max(1, target.h / kPictureHeight)};
}

WindowSize windowSizeForScale(int scale) {
  const int factor = std::max(1, scale);
  // The height comes from the width, not from 200 lines: scale 2 is 640x480.
  return {kPictureWidth * factor, kPictureWidth * factor * 3 / 4};
}

int defaultWindowScale(int usableWidth, int usableHeight) {
  int scale = 1;
  // Scale 1 is accepted untested. With 1920x1040 usable, 1280x960 fits and 1600x1200 does not, so
  // the result is 4.
  while (true) {
    const WindowSize next = windowSizeForScale(scale + 1);
    if (next.w > usableWidth || next.h > usableHeight) return scale;
    ++scale;
  }
}

}  // namespace mode13::host
