// The launcher's termination signals: the first asks the running program to leave through its
// own path, a second ends the process at once.
#pragma once

#include "host/machine.h"

namespace mode13::launcher {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (the terminal went away), with interrupted
// calls restarted (one that the caller ignores, as nohup does, stays ignored), and ignores SIGPIPE
// so that a write to a closed pipe fails instead of killing the process. Called first thing: a
// signal that comes before the program runs is kept for it.
void installSignalHandlers();

// The machine that a first signal asks to leave (holds Esc on it); a signal that came before is
// applied to it now. Null once the run is over: from then on a signal ends the process at once.
void setSignalledMachine(host::Machine* machine);

// What a signal that ends the process at once does first (async-signal-safe calls only): gives
// back a terminal that a front end holds. Null for nothing.
void setBeforeImmediateExit(void (*hook)());

// Whether standard output carries the exit text's colour, so that an exit at once resets it.
void setColourOnStdout(bool colour);

}  // namespace mode13::launcher
