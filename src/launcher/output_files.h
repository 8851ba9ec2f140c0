// The files that a run writes, gathered from its options with the key scripts it reads, and the
// check that no two of them are one file however they are spelled.
#pragma once

#include <string>
#include <vector>

#include "launcher/options.h"

namespace mode13::launcher {

// One file that the run writes, with the option that named it, or one that it reads first.
struct OutputFile {
  const char* option;
  std::string path;
  bool read = false;  // --keys @FILE: no output may overwrite it
};

// The key scripts that the run reads, then every file it writes, in the order of the command
// line's kinds (the trace, screenshots, recordings, the input log); a trace to standard error is
// no file.
std::vector<OutputFile> outputFiles(const LauncherOptions& options);

// False, with a one-line message naming both options and spellings, when two of these are the
// same file, but for two that are only read: the same device and inode where the file exists
// (hard links and symbolic links included), else the same resolved folder and name. Touches no
// file.
bool checkDistinctFiles(const std::vector<OutputFile>& files, std::string* error);

}  // namespace mode13::launcher
