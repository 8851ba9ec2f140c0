// The terminal front end in a build that has none (the Windows build): --output terminal is
// refused with what the build offers instead, and the automatic choice never falls on it.
#include "host/terminal/terminal.h"

namespace mode13::host {

bool terminalOutputBuilt() {
  return false;
}

bool terminalAvailable(std::string* why) {
  if (why) *why = "this build has no terminal output; it has the window and headless runs";
  return false;
}

int runTerminal(const TerminalOptions&, DisplayLink&, std::string* error) {
  terminalAvailable(error);
  return 1;
}

void restoreTerminalNow() {}

}  // namespace mode13::host
