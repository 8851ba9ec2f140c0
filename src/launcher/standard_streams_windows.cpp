// The standard streams on Windows: descriptors without a handle get the NUL device, the console
// shows UTF-8 and takes escapes while the program runs, and colour goes to such a console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "launcher/standard_streams.h"

namespace mode13::launcher {

namespace {

UINT consoleOutputCodePage = 0;
// The console's modes as they were, for standard output and error.
DWORD consoleModes[2] = {};
bool consoleModeSet[2] = {};

void restoreConsole() {
  if (consoleOutputCodePage != 0) ::SetConsoleOutputCP(consoleOutputCodePage);
  for (int i = 0; i < 2; ++i) {
    if (consoleModeSet[i]) {
      ::SetConsoleMode(::GetStdHandle(i == 0 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                       consoleModes[i]);
    }
  }
}

// Whether the handle is a console that takes escapes (Windows 10 and later), asked to.
bool takesEscapes(DWORD which, int slot) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  if (!::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  consoleModes[slot] = mode;
  consoleModeSet[slot] = true;
  return true;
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

// A console never stops reading: nothing to open again.
void openStandardTerminals() {}

void writeStandardStream(int fd, const char* text, size_t size) {
  while (size > 0) {
    const int written = ::_write(fd, text, static_cast<unsigned>(size));
    if (written <= 0) return;
    text += written;
    size -= static_cast<size_t>(written);
  }
}

void setUpConsoleText() {
  const UINT codePage = ::GetConsoleOutputCP();
  // No console attached (a program started detached, or from the desktop without one).
  if (codePage == 0) return;
  if (codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) consoleOutputCodePage = codePage;
  takesEscapes(STD_OUTPUT_HANDLE, 0);
  takesEscapes(STD_ERROR_HANDLE, 1);
  std::atexit(restoreConsole);
}

bool colourWantedOnStdout() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0') return false;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != INVALID_HANDLE_VALUE && ::GetConsoleMode(out, &mode) &&
         (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace mode13::launcher
