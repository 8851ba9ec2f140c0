// Losing the window's display (the X server ended, the connection broke, the window's client was
// killed from outside): the program's own ending instead of the X library's exit(1).
#pragma once

#include <SDL.h>

#include <functional>

namespace mode13::host {

// Watches the X connection behind this window, when it has one. When it breaks, afterLoss is
// called on the thread whose X call found it out, from inside that call, and must not return:
// the libraries below could not go on with a connection that is gone.
void watchForDisplayLoss(SDL_Window* window, std::function<void()> afterLoss);

}  // namespace mode13::host
