// Writes the launcher's manual page from the same option table and documentation as --help:
//   write_manual FILE VERSION DATE
#include <cstdio>
#include <fstream>
#include <string>

#include "launcher/documentation.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: write_manual FILE VERSION DATE\n");
    return 2;
  }
  const std::string page =
      mode13::launcher::manualPage(mode13::launcher::launcherDocumentation(), argv[2], argv[3]);
  std::ofstream out(argv[1], std::ios::out | std::ios::trunc | std::ios::binary);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_manual: cannot write '%s'\n", argv[1]);
    return 1;
  }
  return 0;
}
