// The window's drawing: the SDL window and renderer with the picture's textures, uploading a
// VGA picture and drawing it scaled with crisp pixels, and fullscreen.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/look/look.h"
#include "host/window/gl_painter.h"
#include "host/window/layout.h"
#include "host/window/picture_convert.h"
#include "host/window/window.h"

namespace mode13::host {

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;      // 320x200 streaming, the converted VGA picture
  SDL_Texture* sharpTarget = nullptr;  // the picture enlarged by whole factors, for sharp scaling
  PixelFactors sharpTargetFactors;
  bool renderTargets = false;
  // On a renderer that draws on the CPU, sharp scaling is done here in one pass into a texture
  // of the output size, from the picture's colours.
  bool sharpOnCpu = false;
  std::vector<uint32_t> colours;
  SharpScaler scaler;
  SDL_Texture* scaled = nullptr;
  uint32_t pixelFormat = SDL_PIXELFORMAT_ARGB8888;
  PictureConverter converter;
  // The window was made for OpenGL, so that a look that needs it can have it later.
  bool openGlWindow = false;
  // Once a look has needed OpenGL, every look is drawn through it, and the renderer is gone.
  std::unique_ptr<GlPainter> gl;

  ~Window() {
    gl.reset();  // its context before the window
    if (scaled) SDL_DestroyTexture(scaled);
    if (sharpTarget) SDL_DestroyTexture(sharpTarget);
    if (picture) SDL_DestroyTexture(picture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
};

std::string sdlError(const char* what);

// Opens the window at the scale asked for (or the largest that fits) with a renderer and the
// picture's texture; false with a message when it cannot.
bool openWindow(const WindowOptions& options, Window& w, std::string* error);
bool createPictureTexture(Window& w, std::string* error);
void dropSharpTarget(Window& w);

// Turns the window to OpenGL drawing for good (the renderer and its textures are dropped). False,
// with the reason, when OpenGL cannot be had; the renderer then stays as it was.
bool useOpenGl(Window& w, std::string* why);

void uploadPicture(Window& w, const VideoPicture& picture);
// Draws the last picture uploaded. Without OpenGL every look is drawn sharp.
void drawPicture(Window& w, Look look, Scaling scaling, bool graphicsMode);

// The refresh rate that the display the window is on reports (0 when it reports none).
double reportedRefreshHz(SDL_Window* window);
void toggleFullscreen(SDL_Window* window);

}  // namespace mode13::host
