// The launcher's standard streams: descriptors 0 to 2 kept open, and whether the exit text may
// be coloured on standard output.
#pragma once

namespace mode13::launcher {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file the launcher
// opens later (the trace) takes the place of standard output or error. Called before anything is
// opened.
void openClosedStandardDescriptors();

// Makes the console, where there is one, show the program's text as a terminal does, until the
// process ends: UTF-8 as the characters it encodes, escapes (colour, the progress line's) as
// controls. A terminal needs nothing.
void setUpConsoleText();

// Whether standard output takes colour escapes: a terminal that is not "dumb", with TERM set and
// NO_COLOR unset or empty.
bool colourWantedOnStdout();

}  // namespace mode13::launcher
