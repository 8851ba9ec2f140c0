// Job control for a program that holds the terminal: SIGTSTP (and Ctrl+Z, which raw mode turns
// into a key) becomes a request that the front end takes at its next turn, so that it can give
// the terminal back before the process stops; SIGCONT says the terminal must be taken again.
#pragma once

#include <signal.h>

namespace mode13::host {

struct JobControl {
  struct sigaction previousStop {};
  struct sigaction previousContinue {};
  bool stopInstalled = false;  // false also when the caller ignores SIGTSTP: nothing stops then
  bool continueInstalled = false;
};

// Catches SIGTSTP (unless ignored) and SIGCONT; each writes a byte to `wakeFd` so that a poll on
// its other end returns.
void installJobControl(JobControl& control, int wakeFd);
void removeJobControl(JobControl& control);

// Whether a SIGTSTP, or a SIGCONT, came since the last call.
bool takeStopRequest();
bool takeContinued();

// Stops the whole process as SIGTSTP's default action does, and returns once it is continued (at
// once when nothing can stop it: SIGTSTP ignored, or an orphaned process group).
void stopProcess(const JobControl& control);

}  // namespace mode13::host
