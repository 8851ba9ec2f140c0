// The launcher's signals: the first termination signal asks the running program to leave through
// its own path and every file to be finished, and signals that come together with it count as
// it. While the program still runs, and once its files are finished, a second interrupt or
// termination ends the process at once (a program that does not leave on Esc, a terminal that
// stopped reading), naming the files it leaves incomplete; while recordings are finished, only one
// that comes after the launcher said it is finishing abandons them. A hangup never ends the
// process. Every other signal that would end the process gives the terminal back first.
#pragma once

#include <string>
#include <vector>

#include "host/machine.h"

namespace mode13::launcher {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (the terminal went away) and for the
// other signals whose default ends the process, with interrupted calls restarted (one that the
// caller ignores, as nohup does, stays ignored). Ignores SIGPIPE and SIGXFSZ, so that a write to
// a closed pipe or past the file size limit fails (EPIPE, EFBIG) instead of killing the process.
// Called first thing: a signal that comes before the program runs is kept for it. On Windows the
// console's events take their place: Ctrl+C and Ctrl+Break as SIGINT, closing the console, logging
// off and shutting down as SIGHUP.
void installSignalHandlers();

// Sends this process the interrupt signal, as Ctrl+C outside a raw-mode terminal would.
void interruptThisProcess();

// Around a start-up step that may block for ever (opening a FIFO that no one reads): a signal in
// it ends the process at once, as nothing has been written yet.
void setStartupMayBlock(bool mayBlock);

// The machine that a first signal asks to leave (holds Esc on it); a signal that came before is
// applied to it now. Null once the run is over: the recordings are being finished from then on.
void setSignalledMachine(host::Machine* machine);
// The recordings are complete: only the exit text and the last messages are left to write.
void setRecordingsFinished();

// The files that the process would leave incomplete if it ended now, which every ending that does
// not finish them names first (an exit at once, a signal that ends the process); called whenever
// that changes. Empty: none.
void setFilesLeftIncomplete(const std::vector<std::string>& paths);
// "'a.mp4' is incomplete", "'a.mp4' and 'a.mkv' are incomplete"; empty for none.
std::string incompleteText(const std::vector<std::string>& paths);

// While the files are finished: whether a signal asked to leave (at any moment of the run).
bool signalAskedToFinish();
// Called once the launcher has said that it is finishing: from then on an INT or a TERM abandons
// the files (a hangup never does: a terminal that goes away is not a user asking twice).
void setFinishingAnnounced();
// The INT or TERM that abandons the files after the announcement, or 0.
int abandoningSignal();

// What an exit at once does first (async-signal-safe calls only): gives back a terminal that a
// front end holds. Null for nothing.
void setBeforeImmediateExit(void (*hook)());

// Whether standard output carries the exit text's colour, so that an exit at once resets it.
void setColourOnStdout(bool colour);

// Ends the process at once with the status of `signal` (128 + its number), after the hook and
// the colour reset.
[[noreturn]] void exitForSignal(int signal);

}  // namespace mode13::launcher
