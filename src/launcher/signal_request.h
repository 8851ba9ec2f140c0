// Between the shared signal logic (signals.cpp) and the system's way of delivering signals
// (signals_posix.cpp, signals_windows.cpp): both calls are async-signal-safe.
#pragma once

#include <cstdint>

namespace mode13::launcher {

// A steady clock in milliseconds, readable in a handler.
int64_t monotonicMs();

// A request to leave from the system, as `signal` (SIGINT, SIGTERM, ...); a hangup (the terminal
// or console went away) only ever asks, never ends the process at once.
void requestToLeave(int signal, bool hangup);

// Gives back a terminal that a front end holds and resets the exit text's colour, before an exit
// at once.
void giveBackForExit();

// "mode13: ended by SIGQUIT: 't.txt' is incomplete", when a file would be left incomplete.
void sayEndedBy(const char* signalName);

}  // namespace mode13::launcher
