// Display loss under X: Xlib calls the I/O error handler when the connection breaks and exits
// when it returns. Returning into the window code is not safe either (the renderer's own X calls
// fail half-way and some drivers crash on it), so the handler hands over to the launcher, which
// ends the run through the program's own path and then the process.
#include "host/window/display_loss.h"

#include <SDL_syswm.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on

#include <utility>

namespace mode13::host {
namespace {

std::function<void()> whenLost;

int onIoError(Display*) {
  if (whenLost) whenLost();
  return 0;  // only if the hand-over returned: Xlib then exits as it always did
}

}  // namespace

void watchForDisplayLoss(SDL_Window* window, std::function<void()> afterLoss) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  whenLost = std::move(afterLoss);
  XSetIOErrorHandler(onIoError);
}

}  // namespace mode13::host
