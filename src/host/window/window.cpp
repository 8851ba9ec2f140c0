// The window backend (SDL2): shows the newest picture of the display link at the host's refresh,
// scaled to 4:3 with crisp pixels, and turns host keys into PC scan codes for the machine.
#include "host/window/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "host/window/display_loss.h"
#include "host/window/keyboard.h"
#include "host/window/layout.h"
#include "host/window/picture_convert.h"
#include "host/window/screenshot.h"

namespace mode13::host {
namespace {

constexpr int kFallbackRefreshHz = 60;

void setHints() {
  // SIGINT and SIGTERM belong to the launcher, which ends the program through its own path.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
  // Losing focus in desktop fullscreen should not iconify the demo.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
}

bool showsPictures(const char* driver) {
  return driver != nullptr && std::strcmp(driver, "dummy") != 0 &&
         std::strcmp(driver, "offscreen") != 0;
}

std::string sdlError(const char* what) {
  return std::string(what) + ": " + SDL_GetError();
}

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

  ~Window() {
    if (scaled) SDL_DestroyTexture(scaled);
    if (sharpTarget) SDL_DestroyTexture(sharpTarget);
    if (picture) SDL_DestroyTexture(picture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }
};

// The first 32-bit RGB format the renderer takes natively, so SDL converts nothing on upload.
uint32_t choosePixelFormat(SDL_Renderer* renderer, PixelLayout* layout) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) == 0) {
    for (Uint32 index = 0; index < info.num_texture_formats; ++index) {
      const uint32_t format = info.texture_formats[index];
      int bits = 0;
      Uint32 red = 0, green = 0, blue = 0, alpha = 0;
      if (SDL_ISPIXELFORMAT_FOURCC(format) || SDL_BITSPERPIXEL(format) != 32) continue;
      if (SDL_PixelFormatEnumToMasks(format, &bits, &red, &green, &blue, &alpha) == SDL_TRUE &&
          bits == 32 && pixelLayoutFromMasks(red, green, blue, alpha, layout)) {
        return format;
      }
    }
  }
  *layout = PixelLayout{};
  return SDL_PIXELFORMAT_ARGB8888;
}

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

void dropSharpTarget(Window& w) {
  if (w.sharpTarget) SDL_DestroyTexture(w.sharpTarget);
  w.sharpTarget = nullptr;
  if (w.scaled) SDL_DestroyTexture(w.scaled);
  w.scaled = nullptr;
}

// Null when the renderer cannot draw into textures; sharp scaling then falls back to nearest.
SDL_Texture* sharpTargetFor(Window& w, PixelFactors factors) {
  if (!w.renderTargets) return nullptr;
  if (w.sharpTarget && w.sharpTargetFactors == factors) return w.sharpTarget;
  dropSharpTarget(w);
  w.sharpTarget = SDL_CreateTexture(w.renderer, w.pixelFormat, SDL_TEXTUREACCESS_TARGET,
                                    kPictureWidth * factors.x, kPictureHeight * factors.y);
  if (!w.sharpTarget) {
    w.renderTargets = false;
    return nullptr;
  }
  SDL_SetTextureScaleMode(w.sharpTarget, SDL_ScaleModeLinear);
  w.sharpTargetFactors = factors;
  return w.sharpTarget;
}

void uploadPicture(Window& w, const VideoPicture& picture) {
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
  if (w.colours.empty() || SDL_LockTexture(w.scaled, nullptr, &pixels, &pitch) != 0) return;
  prepareSharpScaler(w.scaler, target.w, target.h);
  scaleSharp(w.scaler, w.colours.data(), static_cast<uint32_t*>(pixels),
             static_cast<size_t>(pitch) / sizeof(uint32_t));
  SDL_UnlockTexture(w.scaled);
  SDL_RenderCopy(w.renderer, w.scaled, nullptr, &target);
}

void drawPicture(Window& w, Scaling scaling, bool graphicsMode) {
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

// True when the renderer draws with OpenGL on the CPU (Mesa's llvmpipe under a virtual X server):
// there SDL's own software renderer blitting into a shared-memory image costs a fraction of it.
bool onSoftwareOpenGl(SDL_Renderer* renderer) {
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
  const bool driverChosenByUser = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  if (renderer && !driverChosenByUser && onSoftwareOpenGl(renderer)) {
    SDL_DestroyRenderer(renderer);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer) renderer = SDL_CreateRenderer(window, -1, 0);
  return renderer;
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
  w.window = SDL_CreateWindow("mode13", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                              size.h, flags);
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

double refreshInterval(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  const int hz =
      display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
          ? mode.refresh_rate
          : kFallbackRefreshHz;
  return 1.0 / hz;
}

void toggleFullscreen(SDL_Window* window) {
  const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  // Desktop fullscreen stays on the display that the window is on.
  if (SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) == 0) {
    SDL_ShowCursor(fullscreen ? SDL_ENABLE : SDL_DISABLE);
  }
}

void takeScreenshot(const VideoPicture& shown) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string path;
  std::string error;
  if (writeScreenshot(shown, "", local, &path, &error)) {
    std::fprintf(stderr, "mode13: screenshot %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "mode13: screenshot failed: %s\n", error.c_str());
  }
}

struct Session {
  Session(const WindowOptions& o, DisplayLink& l, Window& window)
      : options(o), link(l), w(window) {}

  const WindowOptions& options;
  DisplayLink& link;
  Window& w;
  KeyboardState keyboard;
  std::vector<uint8_t> keyBytes;
  std::unique_ptr<VideoPicture> shown = std::make_unique<VideoPicture>();
  uint64_t pictureGeneration = 0;
  bool redraw = true;
  double interval = 1.0 / kFallbackRefreshHz;
};

void handleKeyDown(Session& s, const SDL_KeyboardEvent& key) {
  switch (keyPressed(s.keyboard, key.keysym.scancode, (key.keysym.mod & KMOD_ALT) != 0,
                     key.repeat != 0, s.keyBytes)) {
    case HostHotkey::toggleFullscreen:
      toggleFullscreen(s.w.window);
      return;
    case HostHotkey::screenshot:
      takeScreenshot(*s.shown);
      return;
    case HostHotkey::none:
      return;
  }
}

void handleEvent(Session& s, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      s.link.requestClose();
      break;
    case SDL_KEYDOWN:
      handleKeyDown(s, event.key);
      break;
    case SDL_KEYUP:
      keyReleased(s.keyboard, event.key.keysym.scancode, s.keyBytes);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          s.link.requestClose();
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          releaseAllKeys(s.keyboard, s.keyBytes);
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          s.interval = refreshInterval(s.w.window);
          s.redraw = true;
          break;
        default:  // exposed, resized, restored, shown: draw again
          s.redraw = true;
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      dropSharpTarget(s.w);
      s.redraw = true;
      break;
    case SDL_RENDER_DEVICE_RESET: {
      dropSharpTarget(s.w);
      std::string error;
      if (createPictureTexture(s.w, &error)) uploadPicture(s.w, *s.shown);
      s.redraw = true;
      break;
    }
    default:
      break;
  }
  if (!s.keyBytes.empty()) {
    s.link.pushKeyBytes(s.keyBytes);
    s.keyBytes.clear();
  }
}

bool visible(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

// One pass per host refresh: take the newest picture and present it. Vsync paces the pass where
// it blocks; where it does not (a virtual X server, a minimized window) the wait for the next
// refresh does, sleeping in the event wait so that keys are still handled at once.
void runLoop(Session& s) {
  const double ticksPerSecond = static_cast<double>(SDL_GetPerformanceFrequency());
  const auto now = [&] {
    return static_cast<double>(SDL_GetPerformanceCounter()) / ticksPerSecond;
  };
  s.interval = refreshInterval(s.w.window);
  double nextRefresh = now();
  SDL_Event event;
  while (!s.link.finished()) {
    while (SDL_PollEvent(&event)) handleEvent(s, event);
    const double time = now();
    if (time >= nextRefresh) {
      nextRefresh += s.interval;
      if (nextRefresh < time) nextRefresh = time + s.interval;
      if (s.link.takePicture(*s.shown, s.pictureGeneration)) {
        uploadPicture(s.w, *s.shown);
        s.redraw = true;
      }
      if (s.redraw && visible(s.w.window)) {
        drawPicture(s.w, s.options.scaling, s.shown->mode == 0x13);
        s.redraw = false;
      }
      continue;
    }
    const int waitMs = static_cast<int>((nextRefresh - time) * 1000.0) + 1;
    if (SDL_WaitEventTimeout(&event, waitMs)) handleEvent(s, event);
  }
}

}  // namespace

bool windowAvailable(std::string* why) {
  // Without a display server to talk to, probing the drivers only prints their complaints.
  const bool named = std::getenv("DISPLAY") != nullptr ||
                     std::getenv("WAYLAND_DISPLAY") != nullptr ||
                     std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!named) {
    if (why) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  setHints();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (why) *why = SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  bool available = true;
  if (!showsPictures(driver)) {
    available = false;
    if (why) {
      *why = std::string("the video driver '") + (driver ? driver : "") + "' shows no window";
    }
  } else if (SDL_GetNumVideoDisplays() < 1) {
    available = false;
    if (why) *why = "no display is attached";
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return available;
}

int runWindow(const WindowOptions& options, DisplayLink& link, std::string* error,
              std::function<void()> afterDisplayLoss) {
  std::string reason;
  setHints();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    reason = sdlError("cannot start SDL video");
  } else {
    {
      Window w;
      if (openWindow(options, w, &reason)) {
        watchForDisplayLoss(w.window, std::move(afterDisplayLoss));
        SDL_StopTextInput();  // scan codes only: no input method, no text events
        Session session{options, link, w};
        runLoop(session);
        reason.clear();
      }
    }
    SDL_Quit();
  }
  if (reason.empty()) return 0;
  // Without a window nobody could close it: let the program end through its own path.
  link.requestClose();
  if (error) *error = reason;
  return windowCouldNotOpen;
}

}  // namespace mode13::host
