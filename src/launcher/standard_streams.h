// The launcher's standard streams: descriptors 0 to 2 kept open, writes to them that never hold
// the way out on a terminal that has stopped reading, and whether the exit text may be coloured
// on standard output.
#pragma once

#include <cstddef>
#include <string_view>

namespace mode13::launcher {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the launcher
// opens later (the trace) takes the place of standard output or error. Called before anything is
// opened.
void openClosedStandardDescriptors();

// Standard output and error that are a terminal are opened again, not to block, for
// writeStandardStream. Called at start, after openClosedStandardDescriptors.
void openStandardTerminals();

// Writes to standard output or error (fd 1 or 2) what the launcher says there: the exit text,
// its messages. A file or a pipe takes it as a write does; a terminal is waited for while it takes
// it, and once it has taken nothing for a second it is given up on for good, so that a terminal
// that stopped reading (a stalled link) never holds the process. Async-signal-safe.
void writeStandardStream(int fd, const char* text, size_t size);
inline void writeStandardStream(int fd, std::string_view text) {
  writeStandardStream(fd, text.data(), text.size());
}

// Makes the console, where there is one, show the program's text as a terminal does, until the
// process ends: UTF-8 as the characters it encodes, escapes (colour, the progress line's) as
// controls. A terminal needs nothing.
void setUpConsoleText();

// Whether standard output takes colour escapes: a terminal that is not "dumb", with TERM set and
// NO_COLOR unset or empty.
bool colourWantedOnStdout();

}  // namespace mode13::launcher
