// The terminal's width as the progress line asks for it (TIOCGWINSZ), from the Windows console
// that the descriptor writes to; fails where it writes to none.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

struct winsize {
  unsigned short ws_row;
  unsigned short ws_col;
  unsigned short ws_xpixel;
  unsigned short ws_ypixel;
};

#define TIOCGWINSZ 0x5413

inline int ioctl(int fd, unsigned long request, winsize* size) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (request != TIOCGWINSZ || handle == INVALID_HANDLE_VALUE ||
      GetConsoleScreenBufferInfo(handle, &info) == 0) {
    return -1;
  }
  size->ws_col = static_cast<unsigned short>(info.srWindow.Right - info.srWindow.Left + 1);
  size->ws_row = static_cast<unsigned short>(info.srWindow.Bottom - info.srWindow.Top + 1);
  size->ws_xpixel = 0;
  size->ws_ypixel = 0;
  return 0;
}
