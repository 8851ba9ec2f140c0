// The launcher's options: one table of rows that both parses the command line and writes the
// help text, so the two never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/look/look.h"
#include "host/machine.h"
#include "host/record/record_format.h"
#include "host/terminal/terminal_answers.h"
#include "host/text/key_script.h"
#include "host/window/window.h"

namespace mode13::launcher {

// Exit statuses of the launcher besides the program's own return code.
constexpr int exitUsage = 2;
constexpr int exitTimeout = 3;
constexpr int exitOutputMissing = 4;  // a requested output file was not written
constexpr int exitDisplayLost = 5;    // the window's display went away during the run

struct LauncherOptions {
  std::optional<std::string> output;
  std::optional<host::ClockKind> clock;
  uint32_t fps = 70;
  host::WindowOptions window;
  host::TerminalGraphics terminalGraphics = host::TerminalGraphics::automatic;
  std::vector<host::ScriptedKeys> keys;
  std::vector<std::string> keyFiles;    // --keys @FILE, read after the command line
  bool keyFilesRead = false;            // their events are among the keys
  std::optional<std::string> saveKeys;  // --save-keys FILE: the input log
  std::optional<uint64_t> frames;
  std::vector<std::pair<uint64_t, std::string>> screenshots;
  std::vector<std::string> recordings;  // --record FILE, the format by its extension
  int recordScale = host::kDefaultRecordScale;
  bool recordScaleGiven = false;
  std::optional<host::RecordFormat> recordFormat;  // F10's, when given
  bool lookGiven = false;                          // --look (the window's look is in `window`)
  host::Look recordLook = host::Look::sharp;       // --record-look: the video recordings' look
  std::optional<uint32_t> seed;
  uint32_t memoryKb = 600;
  host::Processor processor = host::Processor::i486;
  host::Display display = host::Display::vga;
  std::optional<std::string> trace;
  std::optional<double> timeout;
  bool startPaused = false;
  std::vector<std::string> programArgs;
  bool help = false;
  std::string helpTopic;  // --help TOPIC; empty for the brief help
  bool version = false;
};

// One option as the table knows it: its name, the placeholder of its value (null for a flag; in
// brackets, "[TOPIC]", for a value that may be left out), one paragraph of help, and how its value
// lands in the options. `apply` reports a bad value by
// setting *error to a one-line message that names the option.
struct OptionRow {
  const char* name;
  const char* valueName;
  const char* help;
  void (*apply)(LauncherOptions& options, const std::string& name, const std::string& value,
                std::string* error);
};

// Every option, in the order of the help text.
const std::vector<OptionRow>& optionTable();

// The values of --clock, --cpu and --video as the options spell them.
const char* clockName(host::ClockKind clock);
const char* processorName(host::Processor processor);
const char* displayName(host::Display display);

// Reads the command line (argv[0] is the launcher). On a usage error returns false with a
// one-line message (without the "mode13: " prefix) in *error. Output files are checked for
// writability here, before anything runs, and no new file is left behind.
bool parseArguments(int argc, const char* const* argv, LauncherOptions* options,
                    std::string* error);

// The parts of parseArguments: reading the command line, which touches nothing outside (the
// fuzzers call it on any input), reading the key scripts of --keys @FILE, and checking the
// output files.
bool readArguments(int argc, const char* const* argv, LauncherOptions* options, std::string* error);
bool loadKeyFiles(LauncherOptions* options, std::string* error);
bool checkOutputFiles(const LauncherOptions& options, std::string* error);
// False, with a one-line message, when a headless run's start and scripted pauses and steps would
// leave it paused with nothing to resume it, should it get so far (an input log's inputs never
// do: the machine runs on once they are used up); a key file still to read is waited for.
bool checkNotPausedForever(const LauncherOptions& options, std::string* error);

// The options given that can have no effect with this output ("window", "terminal" or
// "headless"), each as a one-line warning (without the "mode13: " prefix): --record-format and
// --look without a window, --record-scale and --record-look without a video recording. The run goes
// on: the same command line may meet a window at one time and none at another. F10 records in
// `switchedDefault` when no
// --record-format is given: the build's own default.
std::vector<std::string> optionsWithoutEffect(const LauncherOptions& options,
                                              const std::string& output,
                                              host::RecordFormat switchedDefault);

// The text that --help prints for a topic ("" the brief help, "all" everything; help_text.cpp),
// with a paragraph of the build's own at the end of the brief help and of all, when it has one.
std::string usageText(const std::string& topic, const std::string& closingParagraph = "");

}  // namespace mode13::launcher
