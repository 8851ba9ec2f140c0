// The input log's header: comment lines that say what the log is, the command line that made it,
// and the options that decide its run, which a replay of the log is held against.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "launcher/options.h"

namespace mode13::launcher {

// The options that decide a run, in one spelling: the effect (the first ARG), --seed, --fps,
// --memory, --cpu, --video, --clock, --start-paused and the scripted keys (not a log's inputs).
// The run's seed must be known.
std::string runOptionsText(const LauncherOptions& options);

// The header of the input log of a run with these options and this command line (without the
// launcher's name): comment lines, each with its line break.
std::string inputLogHeader(const LauncherOptions& options, const std::vector<std::string>& args);

// The options that a key file's header names for its run ("" for a file without one: a key script
// written by hand, or a log whose header was taken out).
std::string headerRunOptions(const std::string& text);

// A key file that --keys @FILE read, with the options its header names.
struct KeyFileHeader {
  std::string path;
  std::string runOptions;
};

// Holds the run against the options of each key file's header (a file without one is held
// against nothing). A run without --seed takes the log's. False, with a one-line message, where
// the run's options would make another run than the log's.
bool matchInputLogHeaders(const std::vector<KeyFileHeader>& files, LauncherOptions* options,
                          std::string* error);

}  // namespace mode13::launcher
