// The terminal front end: the picture in Unicode half blocks and colour, keys from the terminal,
// for SSH sessions, containers and wherever no display can be opened.
#pragma once

#include <string>
#include <string_view>

#include "host/display_link.h"
#include "host/terminal/terminal_answers.h"

namespace mode13::host {

// Whether the terminal front end can run here: standard input and output are a terminal that can
// move its cursor. When not, why.
bool terminalAvailable(std::string* why);

// False in a build that links no terminal front end.
bool terminalOutputBuilt();

struct TerminalOptions {
  // What Ctrl+C does (it reaches the program as no key): null asks the program to leave through
  // its own path, as closing the window does. The launcher makes it the interrupt signal, so that
  // a second Ctrl+C does what a second SIGINT does.
  void (*interrupt)() = nullptr;
  // How the picture is drawn: `automatic` asks the terminal at start and takes kitty graphics,
  // else sixel, else half blocks.
  TerminalGraphics graphics = TerminalGraphics::automatic;
  // Where the lines said once the terminal is given back go (null: standard error as it is); the
  // launcher's way does not wait for ever on a terminal that has stopped reading.
  void (*say)(std::string_view line) = nullptr;
};

// Runs on the calling thread until the link reports the program finished. Takes the terminal over
// (alternate screen, cursor hidden, raw input, the kitty keyboard protocol where the terminal has
// it), draws the link's newest picture up to 70 times a second, dropping pictures rather than
// queueing them when the terminal is slow, redraws on a resize and hands keys to the link; for a
// stop (Ctrl+Z, SIGTSTP) it pauses the machine and gives the terminal back, and takes it again
// when continued; at the end it gives the terminal back as it found it. Returns 0, or non-zero with
// a message in *error when the terminal could not be taken over (the link is then asked to close).
int runTerminal(const TerminalOptions& options, DisplayLink& link, std::string* error);

// Gives the terminal back now if the front end holds it; async-signal-safe, for a signal handler
// that ends the process at once. Later calls do nothing.
void restoreTerminalNow();

}  // namespace mode13::host
