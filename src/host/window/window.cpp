// The window backend (SDL2): shows the newest picture of the display link at the host's refresh,
// scaled to 4:3 with crisp pixels, and turns host keys into PC scan codes for the machine.
#include "host/window/window.h"

#include <SDL.h>

#include <chrono>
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
#include "host/window/renderer.h"
#include "host/window/screenshot.h"

namespace mode13::host {
namespace {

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
  uint64_t recordingGeneration = 0;
  bool redraw = true;
  Look look = Look::sharp;   // the look drawn
  bool lookRefused = false;  // OpenGL could not be had, and the window said so
  bool titleSaysPaused = false;
  std::string titleRecordingFile;      // "" when F10 is not recording
  std::string titleRecordingFailure;   // why F10's last recording failed, "" unless it did
  bool titleRecordingChanges = false;  // F10 was pressed: the recording starts or stops
  std::string titleNotice;             // what the machine last said could not be done
  double learnedHz = -1;               // the rate the display reported when last asked
  double interval = 1.0 / fallbackRefreshHz;
  RefreshClock refreshClock;
  int64_t firstRefreshNs = -1;
};

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The display's rate, at the start and whenever the window may have moved to another display
// or changed its mode: it sets the refresh clock and the motion, and the trace may say so.
void learnDisplay(Session& s) {
  const double reported = reportedRefreshHz(s.w.window);
  if (reported == s.learnedHz) return;
  s.learnedHz = reported;
  const DisplayRate rate = displayRate(reported);
  const MotionPlan plan = planMotion(s.options.motion, rate.hz, s.options.framesPerSecond);
  s.interval = 1.0 / rate.hz;
  s.refreshClock = RefreshClock{1e9 / rate.hz};
  s.link.setMotion(plan);
  if (s.options.traceDisplay) s.link.pushTraceEvent(describeMotion(rate, s.options.motion, plan));
}

// The title names the look, says when the machine stands still (the picture stays as it was) and
// when F10's recording is under way, into which file, and what could not be done.
void showStateInTitle(Session& s) {
  std::string title =
      std::string("mode13 (") + lookName(s.look) + (s.titleSaysPaused ? ", paused)" : ")");
  // As the presses ask, at once, though a recording starts or stops only with the next frame
  // (which a paused machine presents once it goes on): a stopped one is shown as stopped.
  const bool recording = !s.titleRecordingFile.empty();
  if (recording && !s.titleRecordingChanges) title += " - recording " + s.titleRecordingFile;
  if (!recording && s.titleRecordingChanges) title += " - recording from the next frame";
  if (!s.titleRecordingFailure.empty() && !s.titleRecordingChanges) {
    title += " - recording failed: " + s.titleRecordingFailure;
  }
  if (!s.titleNotice.empty()) title += " - " + s.titleNotice;
  SDL_SetWindowTitle(s.w.window, title.c_str());
}

void showPausedInTitle(Session& s) {
  if (s.shown->paused == s.titleSaysPaused) return;
  s.titleSaysPaused = s.shown->paused;
  showStateInTitle(s);
}

void showRecordingInTitle(Session& s) {
  if (!s.options.recordSwitch) return;
  const bool changed = s.options.recordSwitch->recordingChanged(
      s.recordingGeneration, &s.titleRecordingFile, &s.titleRecordingFailure);
  const bool changes = s.options.recordSwitch->changePending();
  if (!changed && changes == s.titleRecordingChanges) return;
  s.titleRecordingChanges = changes;
  showStateInTitle(s);
}

// The look asked for, where it can be drawn: the CRT look needs OpenGL, and without it the window
// stays sharp and says why, once.
void chooseLook(Session& s, Look look) {
  std::string why;
  if (look == Look::crt && (s.lookRefused || !useOpenGl(s.w, &why))) {
    if (s.lookRefused) return;  // asked and said once; trying again would find the same
    s.lookRefused = true;
    s.titleNotice = "the crt look needs OpenGL (" + why + "); the picture stays sharp";
    std::fprintf(stderr, "mode13: %s\n", s.titleNotice.c_str());
    showStateInTitle(s);
    return;
  }
  if (s.w.gl && look != s.look) uploadPicture(s.w, *s.shown);
  s.look = look;
  s.redraw = true;
  showStateInTitle(s);
}

void actOnHotkey(Session& s, HostHotkey hotkey) {
  switch (hotkey) {
    case HostHotkey::toggleFullscreen:
      toggleFullscreen(s.w.window);
      learnDisplay(s);
      return;
    case HostHotkey::screenshot:
      takeScreenshot(*s.shown);
      return;
    case HostHotkey::togglePause:
      s.link.pushControl(MachineControl::togglePause);
      return;
    case HostHotkey::step:
      s.link.pushControl(MachineControl::step);
      return;
    case HostHotkey::stepBack:
      s.link.pushControl(MachineControl::stepBack);
      return;
    case HostHotkey::rewind:
      s.link.pushControl(MachineControl::rewind);
      return;
    case HostHotkey::stopRewind:
      s.link.pushControl(MachineControl::stopRewind);
      return;
    case HostHotkey::record:
      if (s.options.recordSwitch) s.options.recordSwitch->toggle();
      showRecordingInTitle(s);
      return;
    case HostHotkey::toggleLook:
      chooseLook(s, otherLook(s.look));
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
      actOnHotkey(
          s, keyPressed(s.keyboard, event.key.keysym.scancode,
                        (event.key.keysym.mod & KMOD_ALT) != 0, event.key.repeat != 0, s.keyBytes));
      break;
    case SDL_KEYUP:
      actOnHotkey(s, keyReleased(s.keyboard, event.key.keysym.scancode, s.keyBytes));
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
        case SDL_WINDOWEVENT_MOVED:
          learnDisplay(s);
          s.redraw = true;
          break;
        default:  // exposed, resized, restored, shown: draw again
          s.redraw = true;
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      if (!s.w.gl) dropSharpTarget(s.w);
      s.redraw = true;
      break;
    case SDL_RENDER_DEVICE_RESET: {
      if (s.w.gl) break;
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

// One pass per host refresh: the frame that this refresh shows (see refresh_pacing.h), and a
// present. Vsync paces the pass where it blocks; where it does not (a virtual X server, a
// minimized window) the wait for the next refresh does, sleeping in the event wait so that keys
// are still handled at once.
void refresh(Session& s) {
  const int64_t now = steadyNs();
  const Refresh refresh = nextRefresh(s.refreshClock, now);
  showRecordingInTitle(s);
  uint64_t frame = 0;
  if (s.link.takePictureFor(refresh, *s.shown, s.pictureGeneration, &frame)) {
    uploadPicture(s.w, *s.shown);
    s.redraw = true;
    showPausedInTitle(s);
  }
  if (s.options.traceDisplay) {
    if (s.firstRefreshNs < 0) s.firstRefreshNs = now;
    char text[96];
    std::snprintf(text, sizeof text, "refresh %llu frame %llu at %.3f ms",
                  static_cast<unsigned long long>(refresh.index),
                  static_cast<unsigned long long>(frame),
                  static_cast<double>(now - s.firstRefreshNs) / 1e6);
    s.link.pushTraceEvent(text);
  }
  if (s.redraw && visible(s.w.window)) {
    drawPicture(s.w, s.look, s.options.scaling, s.shown->mode == 0x13);
    s.redraw = false;
  }
}

void runLoop(Session& s) {
  const double ticksPerSecond = static_cast<double>(SDL_GetPerformanceFrequency());
  const auto now = [&] {
    return static_cast<double>(SDL_GetPerformanceCounter()) / ticksPerSecond;
  };
  learnDisplay(s);
  chooseLook(s, s.options.look);
  double nextRefresh = now();
  SDL_Event event;
  while (!s.link.finished()) {
    while (SDL_PollEvent(&event)) handleEvent(s, event);
    const double time = now();
    if (time >= nextRefresh) {
      nextRefresh += s.interval;
      if (nextRefresh < time) nextRefresh = time + s.interval;
      for (std::string& notice : s.link.takeNotices()) {
        s.titleNotice = std::move(notice);
        showStateInTitle(s);
      }
      refresh(s);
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
        link.stopDriving();
        reason.clear();
      }
    }
    SDL_Quit();
  }
  if (reason.empty()) return 0;
  // Without a window nobody could close it, nor drive the machine's time: let the program end
  // through its own path.
  link.stopDriving();
  link.requestClose();
  if (error) *error = reason;
  return windowCouldNotOpen;
}

}  // namespace mode13::host
