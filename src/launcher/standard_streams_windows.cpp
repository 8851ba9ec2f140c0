// The standard streams on Windows: descriptors without a handle get the NUL device, the console
// shows UTF-8 while the program runs, and colour goes to a console that takes escapes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "launcher/standard_streams.h"

namespace mode13::launcher {

namespace {

UINT consoleOutputCodePage = 0;

void restoreConsoleCodePage() {
  ::SetConsoleOutputCP(consoleOutputCodePage);
}

}  // namespace

void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // A program started without a console, or with a stream closed, has no handle there.
    if (::_get_osfhandle(fd) != -1 && ::_get_osfhandle(fd) != -2) continue;
    const int opened = ::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (opened != -1 && opened != fd) {
      ::_dup2(opened, fd);
      ::_close(opened);
    }
  }
}

void showUtf8OnConsole() {
  consoleOutputCodePage = ::GetConsoleOutputCP();
  // No console (the output is a file or a pipe), or one already in UTF-8: nothing to give back.
  if (consoleOutputCodePage == 0 || consoleOutputCodePage == CP_UTF8) return;
  if (::SetConsoleOutputCP(CP_UTF8)) std::atexit(restoreConsoleCodePage);
}

bool colourWantedOnStdout() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0') return false;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) return false;
  // A console that understands escapes (Windows 10 and later), asked to.
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace mode13::launcher
