// What the tests do to a window on their X server as a user's keyboard and eyes would: grab the
// pixels it shows, and send it keys as the server delivers a keyboard's.
// Include it after GoogleTest: Xlib's macros (None, Bool) collide with GoogleTest's names.
#pragma once

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdint>
#include <optional>
#include <vector>

namespace mode13::testing {

struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // row after row, 3 bytes a pixel
};

// Nothing while the window is not mapped (yet, or any more).
inline std::optional<WindowPixels> grabWindow(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  WindowPixels result;
  result.width = attributes.width;
  result.height = attributes.height;
  result.rgb.reserve(static_cast<size_t>(result.width) * result.height * 3);
  for (int y = 0; y < result.height; ++y) {
    for (int x = 0; x < result.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      result.rgb.push_back(static_cast<uint8_t>(pixel >> 16));
      result.rgb.push_back(static_cast<uint8_t>(pixel >> 8));
      result.rgb.push_back(static_cast<uint8_t>(pixel));
    }
  }
  XDestroyImage(image);
  return result;
}

inline void sendKeyTo(Display* display, Window window, KeySym key, bool down) {
  XKeyEvent event{};
  event.type = down ? KeyPress : KeyRelease;
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.time = CurrentTime;
  event.same_screen = True;
  event.keycode = XKeysymToKeycode(display, key);
  XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask,
             reinterpret_cast<XEvent*>(&event));
  XFlush(display);
}

}  // namespace mode13::testing
