// Every file the program opens, and its standard streams, in binary mode, as on POSIX systems:
// a trace, a key log or the exit text is the same bytes on both (no line ends rewritten as CR LF).
// Linked into every executable of the Windows build; it runs before main.
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

struct BinaryFiles {
  BinaryFiles() {
    _fmode = _O_BINARY;
    for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  }
};

const BinaryFiles binaryFiles;

}  // namespace
