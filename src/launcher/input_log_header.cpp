// Writing the input log's header and holding a replay against it: the options that decide a run
// are written in one spelling and read back through the option table, so that a replay under
// other options is told so instead of silently making another run.
#include "launcher/input_log_header.h"

#include "host/text/key_script.h"
#include "host/text/quoting.h"

namespace mode13::launcher {

namespace {

constexpr char runOptionsLead[] = "# The run's options, which a replay must share: ";

// The program's effect as its shell picks it: the first character of the first argument, the
// tunnel (2) for anything but 1 to 4.
char effectOf(const LauncherOptions& o) {
  const char first = o.programArgs.empty() || o.programArgs[0].empty() ? '2' : o.programArgs[0][0];
  return first >= '1' && first <= '4' ? first : '2';
}

// One option that decides the run: what it is called where it is missing, and its spelling in a
// command line ("" when a run lacks it).
struct Decisive {
  const char* missing;
  std::string (*text)(const LauncherOptions& o);
};

const Decisive decisive[] = {
    {"", [](const LauncherOptions& o) { return std::string(1, effectOf(o)); }},
    {"no --seed",
     [](const LauncherOptions& o) { return o.seed ? "--seed " + std::to_string(*o.seed) : ""; }},
    {"", [](const LauncherOptions& o) { return "--fps " + std::to_string(o.fps); }},
    {"", [](const LauncherOptions& o) { return "--memory " + std::to_string(o.memoryKb); }},
    {"",
     [](const LauncherOptions& o) { return std::string("--cpu ") + processorName(o.processor); }},
    {"", [](const LauncherOptions& o) { return std::string("--video ") + displayName(o.display); }},
    {"",
     [](const LauncherOptions& o) {
       return std::string("--clock ") + clockName(o.clock.value_or(host::ClockKind::machine));
     }},
    {"no --start-paused",
     [](const LauncherOptions& o) { return std::string(o.startPaused ? "--start-paused" : ""); }},
    {"no scripted keys",
     [](const LauncherOptions& o) {
       const std::string script = host::keyScriptText(o.keys);
       return script.empty() ? script : "--keys " + script;
     }},
};

// How a message names a decisive option's value: the effect by its number.
std::string named(const Decisive& option, const std::string& text) {
  if (&option == &decisive[0]) return "effect " + text;
  return text.empty() ? option.missing : text;
}

}  // namespace

std::string runOptionsText(const LauncherOptions& options) {
  std::string text;
  for (const Decisive& option : decisive) {
    const std::string spelled = option.text(options);
    if (!spelled.empty()) text += (text.empty() ? "" : " ") + spelled;
  }
  return text;
}

std::string inputLogHeader(const LauncherOptions& options, const std::vector<std::string>& args) {
  std::string commandLine;
  for (const std::string& arg : args) commandLine += " " + host::quoted(arg);
  return "# mode13 input log: the inputs at the machine's door, at their machine time.\n"
         "# Run it again with the same options and --keys @FILE. This run:" +
         host::escapeControls(commandLine) + "\n" + runOptionsLead + runOptionsText(options) + "\n";
}

std::string headerRunOptions(const std::string& text) {
  // The header is the comments at the top; its options line is among them.
  size_t start = 0;
  while (start < text.size() && text[start] == '#') {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(runOptionsLead, 0) == 0) return line.substr(sizeof runOptionsLead - 1);
    start = end + 1;
  }
  return "";
}

bool matchInputLogHeaders(const std::vector<KeyFileHeader>& files, LauncherOptions* options,
                          std::string* error) {
  for (const KeyFileHeader& file : files) {
    if (file.runOptions.empty()) continue;
    // Read back through the option table, as a command line of the options alone.
    std::vector<std::string> words{"mode13"};
    for (size_t at = 0; at < file.runOptions.size();) {
      size_t end = file.runOptions.find(' ', at);
      if (end == std::string::npos) end = file.runOptions.size();
      if (end > at) words.push_back(file.runOptions.substr(at, end - at));
      at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    LauncherOptions logged;
    std::string why;
    if (!readArguments(static_cast<int>(argv.size()), argv.data(), &logged, &why) ||
        !logged.keyFiles.empty() || !logged.seed) {
      *error = host::escapeControls("--keys: " + host::quoted(file.path) +
                                    ": its header's options do not read as a run's (" +
                                    (why.empty() ? "a seed and no @FILE" : why) + ")");
      return false;
    }
    if (!options->seed) options->seed = logged.seed;
    for (const Decisive& option : decisive) {
      const std::string wanted = option.text(logged);
      const std::string given = option.text(*options);
      if (wanted == given) continue;
      *error = host::escapeControls(
          "--keys: " + host::quoted(file.path) + " was made under " + named(option, wanted) +
          " and this run has " + named(option, given) +
          ": it would make another run (the log's options: " + file.runOptions + ")");
      return false;
    }
  }
  return true;
}

}  // namespace mode13::launcher
