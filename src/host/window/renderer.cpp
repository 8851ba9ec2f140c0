// The window's drawing: textures in the renderer's own pixel format, crisp scaling on the GPU or
// the CPU, and the choice of renderer.
#include "host/window/renderer.h"

#include <cstring>

namespace mode13::host {

namespace {

// The first 32-bit RGB format the renderer takes natively, so SDL converts nothing on upload.
uint32_t choosePixelFormat(SDL_Renderer* renderer, PixelLayout* layout) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    for (Uint32 index = 0; index < info.num_texture_formats; ++index) {
      const uint32_t format = info.texture_formats[index];
      int bits = 0;
      Uint32 red = 0, green = 0, blue = 0, alpha = 0;
      // FourCC codes must be ruled out first, as they have no bit-count field to read. Formats
      // with an unused fourth byte count as 24 bits and are passed over too.
      if (SDL_ISPIXELFORMAT_FOURCC(format) || SDL_BITSPERPIXEL(format) != 32) continue;
      if (SDL_PixelFormatEnumToMasks(format, &bits, &red, &green, &blue, &alpha) == SDL_TRUE &&
          bits == 32 && pixelLayoutFromMasks(red, green, blue, alpha, layout)) {
        return format;
      }
    }
  }
  *layout = PixelLayout{};
  // The default shifts of PixelLayout are those of ARGB8888, so the two have to change together.
  return SDL_PIXELFORMAT_ARGB8888;
}

// Null when the renderer cannot draw into textures; sharp scaling then falls back to nearest.
SDL_Texture* sharpTargetFor(Window& w, PixelFactors factors) {
  if (!w.renderTargets) return nullptr;
  // Kept while the whole factors stay the same, so resizing the window a little does not allocate
  // a new texture.
  if (w.sharpTarget && w.sharpTargetFactors == factors) return w.sharpTarget;
  dropSharpTarget(w);
  w.sharpTarget = SDL_CreateTexture(w.renderer, w.pixelFormat, SDL_TEXTUREACCESS_TARGET,
                                    kPictureWidth * factors.x, kPictureHeight * factors.y);
  if (!w.sharpTarget) {
    // Remembered, so that a failed creation is not tried again on every frame.
    w.renderTargets = false;
    return nullptr;
  }
  // Linear filtering applies when this texture is copied to the window; the enlargement into it
  // uses the picture texture's own nearest mode.
  SDL_SetTextureScaleMode(w.sharpTarget, SDL_ScaleModeLinear);
  w.sharpTargetFactors = factors;
  return w.sharpTarget;
}

// Scales w.colours into a streaming texture of exactly the target's size, so the last copy is one
// to one and the renderer does no filtering.
void drawSharpOnCpu(Window& w, const SDL_Rect& target) {
  int width = 0;
  int height = 0;
  if (w.scaled) SDL_QueryTexture(w.scaled, nullptr, nullptr, &width, &height);
  if (!w.scaled || width != target.w || height != target.h) {
    if (w.scaled) SDL_DestroyTexture(w.scaled);
    w.scaled = SDL_CreateTexture(w.renderer, w.pixelFormat, SDL_TEXTUREACCESS_STREAMING, target.w,
                                 target.h);
    if (!w.scaled) return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  // The colours are empty until the first uploadPicture. They are tested before the lock, so that
  // this early return never leaves the texture locked.
  if (w.colours.empty() || SDL_LockTexture(w.scaled, nullptr, &pixels, &pitch) != 0) return;
  prepareSharpScaler(w.scaler, target.w, target.h);
  scaleSharp(w.scaler, w.colours.data(), static_cast<uint32_t*>(pixels),
             static_cast<size_t>(pitch) / sizeof(uint32_t));
  SDL_UnlockTexture(w.scaled);
  SDL_RenderCopy(w.renderer, w.scaled, nullptr, &target);
}

// True when the renderer draws with OpenGL on the CPU (Mesa's llvmpipe under a virtual X server):
// there SDL's own software renderer blitting into a shared-memory image costs a fraction of it.
bool onSoftwareOpenGl(SDL_Renderer* renderer) {
  // Only a renderer whose name starts with "opengl" is asked further, since the GL query below
  // needs its context.
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
      std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned int);
  // SDL leaves the renderer's context current; 0x1F01 is GL_RENDERER.
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const auto* name = getString ? reinterpret_cast<const char*>(getString(0x1F01)) : nullptr;
  if (name == nullptr) return false;
  for (const char* rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
    if (std::strstr(name, rasteriser) != nullptr) return true;
  }
  return false;
}

SDL_Renderer* createRenderer(SDL_Window* window) {
  const Uint32 vsync = SDL_RENDERER_PRESENTVSYNC;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, vsync);
  // SDL_GetHint also sees the environment variable of the hint, so a driver picked either way is
  // kept even if it is slow.
  const bool driverChosenByUser = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  if (renderer && !driverChosenByUser && onSoftwareOpenGl(renderer)) {
    SDL_DestroyRenderer(renderer);
    // Has to be set before the software renderer asks for the window's surface; otherwise SDL may
    // present that surface through an accelerated renderer again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  // Reached when the vsync renderer could not be created, and also when the software one that
  // replaced it failed.
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
  return renderer;
}

}  // namespace

// Call it right after the failure, as a later SDL call can replace the error text.
std::string sdlError(const char* what) {
  return std::string(what) + ": " + SDL_GetError();
}

// Needs w.renderer and w.pixelFormat set. The new texture has no picture in it until the next
// uploadPicture.
bool createPictureTexture(Window& w, std::string* error) {
  if (w.picture) SDL_DestroyTexture(w.picture);
  w.picture = SDL_CreateTexture(w.renderer, w.pixelFormat, SDL_TEXTUREACCESS_STREAMING,
                                kPictureWidth, kPictureHeight);
  if (!w.picture) {
    *error = sdlError("cannot create the picture texture");
    return false;
  }
  SDL_SetTextureScaleMode(w.picture, SDL_ScaleModeNearest);
  return true;
}

// Drops the intermediate textures of both sharp paths. Clearing the pointers makes a second call
// harmless and has the next draw create what it needs.
void dropSharpTarget(Window& w) {
  if (w.sharpTarget) SDL_DestroyTexture(w.sharpTarget);
  w.sharpTarget = nullptr;
  if (w.scaled) SDL_DestroyTexture(w.scaled);
  w.scaled = nullptr;
}

bool useOpenGl(Window& w, std::string* why) {
  if (w.gl) return true;
  if (!w.openGlWindow) {
    *why = "the window could not be made for OpenGL";
    return false;
  }
  auto painter = std::make_unique<GlPainter>();
  if (!openGlPainter(w.window, *painter, why)) return false;
  dropSharpTarget(w);
  if (w.picture) SDL_DestroyTexture(w.picture);
  w.picture = nullptr;
  SDL_DestroyRenderer(w.renderer);
  w.renderer = nullptr;
  // The renderer's own context, if it had one, went with it.
  SDL_GL_MakeCurrent(w.window, painter->context);
  w.gl = std::move(painter);
  return true;
}

void uploadPicture(Window& w, const VideoPicture& picture) {
  if (w.gl) {
    uploadGlPicture(*w.gl, picture);
    return;
  }
  if (w.sharpOnCpu) {
    w.colours.resize(kPictureWidth * kPictureHeight);
    convertPicture(w.converter, picture, w.colours.data(), kPictureWidth);
    return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(w.picture, nullptr, &pixels, &pitch) != 0) return;
  convertPicture(w.converter, picture, static_cast<uint32_t*>(pixels),
                 static_cast<size_t>(pitch) / sizeof(uint32_t));
  SDL_UnlockTexture(w.picture);
}

void drawPicture(Window& w, Look look, Scaling scaling, bool graphicsMode) {
  if (w.gl) {
    drawGlPicture(*w.gl, look, scaling, graphicsMode);
    return;
  }
  int outputWidth = 0;
  int outputHeight = 0;
  const bool sized = SDL_GetRendererOutputSize(w.renderer, &outputWidth, &outputHeight) == 0;
  const Rect r = pictureRect(scaling, outputWidth, outputHeight);
  // Only the letterbox bars need clearing; on the CPU renderer a full clear is a large memset.
  if (!graphicsMode || !sized || r.x > 0 || r.y > 0 || r.x + r.w < outputWidth ||
      r.y + r.h < outputHeight) {
    SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
    SDL_RenderClear(w.renderer);
  }
  if (graphicsMode && sized && r.w > 0 && r.h > 0) {
    const SDL_Rect target{r.x, r.y, r.w, r.h};
    const PixelFactors factors = sharpFactors(r);
    const bool wholeFactors = r.w == kPictureWidth * factors.x && r.h == kPictureHeight * factors.y;
    SDL_Texture* enlarged = nullptr;
    if (w.sharpOnCpu) {
      drawSharpOnCpu(w, target);
    } else {
      if (scaling == Scaling::sharp && !wholeFactors) enlarged = sharpTargetFor(w, factors);
      if (enlarged && SDL_SetRenderTarget(w.renderer, enlarged) == 0) {
        SDL_RenderCopy(w.renderer, w.picture, nullptr, nullptr);
        SDL_SetRenderTarget(w.renderer, nullptr);
        SDL_RenderCopy(w.renderer, enlarged, nullptr, &target);
      } else {
        SDL_RenderCopy(w.renderer, w.picture, nullptr, &target);
      }
    }
  }
  SDL_RenderPresent(w.renderer);
}

bool openWindow(const WindowOptions& options, Window& w, std::string* error) {
  int scale = options.scale;
  if (scale <= 0) {
    SDL_Rect usable{};
    scale =
        SDL_GetDisplayUsableBounds(0, &usable) == 0 ? defaultWindowScale(usable.w, usable.h) : 2;
  }
  const WindowSize size = windowSizeForScale(scale);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // Made for OpenGL where the system has it (the renderers draw into such a window as well), so
  // that the CRT look can be turned on at any time; elsewhere the window is made without.
  w.window = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                              size.h, flags | SDL_WINDOW_OPENGL);
  w.openGlWindow = w.window != nullptr;
  if (!w.window) {
    w.window = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                                size.h, flags);
  }
  if (!w.window) {
    *error = sdlError("cannot open a window");
    return false;
  }
  SDL_SetWindowMinimumSize(w.window, kPictureWidth / 2, kPictureHeight / 2);
  w.renderer = createRenderer(w.window);
  if (!w.renderer) {
    *error = sdlError("cannot create a renderer");
    return false;
  }
  SDL_RendererInfo info{};
  const bool described = SDL_GetRendererInfo(w.renderer, &info) == 0;
  w.renderTargets = described && (info.flags & SDL_RENDERER_TARGETTEXTURE);
  w.sharpOnCpu =
      options.scaling == Scaling::sharp && described && (info.flags & SDL_RENDERER_SOFTWARE);
  w.pixelFormat = choosePixelFormat(w.renderer, &w.converter.layout);
  if (!createPictureTexture(w, error)) return false;
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  return true;
}

// Returns 0 when the rate is unknown, either because a query failed or because SDL itself reports
// 0.
double reportedRefreshHz(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
  return mode.refresh_rate;
}

void toggleFullscreen(SDL_Window* window) {
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  // Desktop fullscreen stays on the display that the window is on.
  if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
    // The cursor follows only a switch that succeeded, so a refused one leaves it as it was.
    SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  }
}

}  // namespace mode13::host
