// The window backend (SDL2): shows the newest VGA picture scaled with crisp pixels at 4:3 and
// turns host keys into PC scan codes.
#pragma once

#include <functional>
#include <string>

#include "host/display_link.h"
#include "host/look/look.h"
#include "host/record/record_switch.h"
#include "host/refresh_pacing.h"

namespace mode13::host {

enum class Scaling { sharp, nearest, integer };

struct WindowOptions {
  Scaling scaling = Scaling::sharp;
  // How the picture looks at the start (C turns to the other): the CRT look draws through
  // OpenGL; where that cannot be had the window stays sharp and says so once.
  Look look = Look::sharp;
  int scale = 0;  // 0: the largest integer scale that fits the screen
  bool fullscreen = false;
  // F10 starts and stops a recording through it (null: F10 does nothing); the title shows the
  // file being recorded.
  RecordSwitch* recordSwitch = nullptr;
  // How the frames meet the display's refresh (true speed, or smooth: the refreshes drive the
  // machine's time).
  Motion motion = Motion::trueSpeed;
  uint32_t framesPerSecond = displayRefreshFps;  // the program's frame rate (0: no limit)
  // The trace gets the display's rate and the motion ("display"), and which frame each refresh
  // showed ("refresh").
  bool traceDisplay = false;
};

// Whether a window can be opened here; when not, why.
bool windowAvailable(std::string* why);

// Runs the window on the calling thread until the link reports the program finished. Returns 0,
// or windowCouldNotOpen with a message in *error. When the display is lost (the X server ended,
// the connection broke) there is no way back into the window: afterDisplayLoss is called on this
// thread and must not return; it ends the run and the process.
constexpr int windowCouldNotOpen = 1;
int runWindow(const WindowOptions& options, DisplayLink& link, std::string* error,
              std::function<void()> afterDisplayLoss);

}  // namespace mode13::host
