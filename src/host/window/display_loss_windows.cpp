// Losing the display, on Windows: a window there belongs to the system's own desktop, with no
// connection to a display server that could break under it, so there is nothing to watch.
#include "host/window/display_loss.h"

namespace mode13::host {

void watchForDisplayLoss(SDL_Window*, std::function<void()>) {}

}  // namespace mode13::host
