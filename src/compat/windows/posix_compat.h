// The few POSIX names that the launcher and the recordings use and the Windows C library lacks,
// given their Windows meaning. The Windows build includes this first in every file (chosen in
// CMake), so that the sources stay one for both systems.
#pragma once

// localtime_r from the C library's time.h, which offers it when asked.
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

// A descriptor that a child does not inherit.
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
// Opening a file never waits on Windows (no FIFO waits for its reader there).
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
// There are no sockets in the file system.
#ifndef S_ISSOCK
#define S_ISSOCK(mode) 0
#endif

#ifdef __cplusplus
// The absolute path, as malloc'd memory when `resolved` is null (the only use). Windows has no
// symbolic links that these callers meet, so the full path is the real one.
inline char* realpath(const char* path, char* resolved) {
  return _fullpath(resolved, path, resolved == nullptr ? 0 : _MAX_PATH);
}
#endif
