// Removing what a writer that failed left: only a regular file, found through any link.
#include "host/files/unfinished_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace mode13::host {

void removeUnfinishedFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  char* real = ::realpath(path.c_str(), nullptr);
  ::unlink(real != nullptr ? real : path.c_str());
  std::free(real);
}

}  // namespace mode13::host
