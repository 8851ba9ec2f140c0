// The terminal as the front end holds it, where a signal handler can reach it: whether it is
// held, the modes to give it back in, and the give-back itself (async-signal-safe).
#pragma once

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>

#include "host/terminal/patient_write.h"

namespace mode13::host {

// What giving the terminal back needs, where a signal handler can reach it.
struct HeldTerminal {
  std::atomic<bool> held{false};
  std::atomic<bool> keyboardPushed{false};
  std::atomic<bool> kittyImage{false};  // the picture is a kitty image, deleted on the way out
  int inputFd = STDIN_FILENO;
  int outputFd = -1;
  termios saved{};
};

extern HeldTerminal heldTerminal;

// Deletes a kitty image, leaves the alternate screen (the keyboard flags popped first when pushed),
// shows the cursor and restores the saved modes, if the terminal is held; later calls do nothing.
// Async-signal-safe: writes and termios calls only.
void giveBackHeldTerminal(int patienceMs);

// Raw input, with output post-processing kept on.
termios rawMode(termios mode);

}  // namespace mode13::host
