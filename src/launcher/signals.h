// The launcher's termination signals: the first asks the running program to leave through its
// own path, a second ends the process at once.
#pragma once

#include "host/machine.h"

namespace mode13::launcher {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
void installSignalHandlers();

// The machine that a first signal asks to leave (holds Esc on it), or null for none.
void setSignalledMachine(host::Machine* machine);

// What a signal that ends the process at once does first (async-signal-safe calls only): gives
// back a terminal that a front end holds. Null for nothing.
void setBeforeImmediateExit(void (*hook)());

// Whether standard output carries the exit text's colour, so that an exit at once resets it.
void setColourOnStdout(bool colour);

}  // namespace mode13::launcher
