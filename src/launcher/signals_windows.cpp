// The Windows console's events in place of signals: Ctrl+C and Ctrl+Break ask the program to
// leave as SIGINT does (a second one while it runs ends the process); closing the console, logging
// off and shutting down ask as a hangup does. The system ends the process a few seconds after a
// close event's handler returns, so that handler waits for the program's own ending instead.
#include <signal.h>
#include <windows.h>

#include "launcher/signal_request.h"
#include "launcher/signals.h"

namespace mode13::launcher {

namespace {

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      requestToLeave(SIGINT, false);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      requestToLeave(SIGTERM, true);
      // Returning would end the process now, with the files unfinished: the program's exit ends
      // this thread with it.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void installSignalHandlers() {
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int64_t monotonicMs() {
  return static_cast<int64_t>(::GetTickCount64());
}

void interruptThisProcess() {
  requestToLeave(SIGINT, false);
}

}  // namespace mode13::launcher
