// The window's drawing through OpenGL (SDL's context), for the looks that need a shader: the
// picture as a texture, and each look's fragment shader drawing it at the display's device
// pixels. The window turns to it when the CRT look is first asked for.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/look/look.h"
#include "host/window/layout.h"
#include "host/window/picture_convert.h"

namespace mode13::host {

struct GlFunctions;  // the entry points, looked up through SDL

struct GlPainter {
  GlPainter();
  ~GlPainter();
  GlPainter(const GlPainter&) = delete;
  GlPainter& operator=(const GlPainter&) = delete;

  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  std::unique_ptr<GlFunctions> gl;
  std::string description;  // the context's version and renderer, for messages
  // The sharp look's program and picture (the colours as they are), the CRT look's two passes
  // and picture (sRGB: the sampler gives light), and the first pass's texture and framebuffer.
  unsigned int sharpProgram = 0;
  unsigned int sharpPicture = 0;
  unsigned int beamsProgram = 0;
  std::array<unsigned int, 2> crtPrograms{};  // the second pass for 2 and for 3 scanlines a row
  unsigned int crtPicture = 0;
  unsigned int beams = 0;
  unsigned int beamsFramebuffer = 0;
  int beamsWidth = 0;
  unsigned int vertexArray = 0;
  PictureConverter converter;                  // into bytes of red, green, blue, alpha
  std::vector<uint32_t> colours;               // the last picture through the DAC
  std::array<bool, 2> uploaded{false, false};  // whether each look's picture has it
};

// Makes an OpenGL context for the window (created with SDL_WINDOW_OPENGL) and both looks'
// shaders. False, with the reason, when there is none to be had: no OpenGL 3.3 or OpenGL ES 3.0,
// or a shader that does not build.
bool openGlPainter(SDL_Window* window, GlPainter& painter, std::string* why);

void uploadGlPicture(GlPainter& painter, const VideoPicture& picture);
// Draws the last picture with the look into the window's drawable (device pixels) and shows it.
void drawGlPicture(GlPainter& painter, Look look, Scaling scaling, bool graphicsMode);

}  // namespace mode13::host
