// Between the shared signal logic (signals.cpp) and the system's way of delivering signals
// (signals_posix.cpp, signals_windows.cpp): both calls are async-signal-safe.
#pragma once

namespace mode13::launcher {

// A request to leave from the system, as `signal` (SIGINT, SIGTERM, ...); a hangup (the terminal
// or console went away) only ever asks, never ends the process at once.
void requestToLeave(int signal, bool hangup);

// Gives back a terminal that a front end holds and resets the exit text's colour, before an exit
// at once.
void giveBackForExit();

}  // namespace mode13::launcher
