// Fuzzes a short headless run of the whole program: the machine takes its options and key
// scripts from a fuzzed command line, as the launcher would, and runs the program for a few
// frames and a little machine time. Nothing is written outside: the trace goes to memory, and
// screenshots are not taken.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/machine.h"
#include "host/text/key_script.h"
#include "launcher/options.h"
#include "shell/shell.h"

using namespace mode13;

namespace {

// Enough for every effect to start and to take keys, small enough for many runs a second.
constexpr uint64_t mostFrames = 12;
constexpr double mostSeconds = 0.5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Headless whatever the input says: the launcher's rules for headless runs apply (a script that
  // would leave the machine paused for ever is refused).
  const fuzz::CommandLine line(data, size, 16, {"--output", "headless"});
  launcher::LauncherOptions o;
  std::string error;
  if (!launcher::readArguments(line.argc(), line.argv.data(), &o, &error)) return 0;

  // The launcher's choices for a headless run, bounded.
  std::ostringstream trace;
  host::MachineOptions options;
  options.processor = o.processor;
  options.display = o.display;
  options.conventionalKb = o.memoryKb;
  options.clock = host::ClockKind::machine;
  options.framesPerSecond = o.fps;
  options.biosTicksAtStart = o.seed.value_or(0);
  options.timeoutSeconds = std::min(o.timeout.value_or(mostSeconds), mostSeconds);
  options.trace = &trace;
  options.startPaused = o.startPaused;

  host::Machine machine(options);
  for (const host::ScriptedKeys& keys : o.keys) {
    if (keys.control) {
      machine.scheduleControl(keys.at, *keys.control);
    } else {
      machine.scheduleKeyBytes(keys.at, keys.bytes);
    }
  }
  machine.holdEscAfterFrame(std::min(o.frames.value_or(mostFrames), mostFrames));

  std::vector<std::string> args{"mode13"};
  args.insert(args.end(), o.programArgs.begin(), o.programArgs.end());
  const host::ProgramExit result =
      machine.run(host::ProgramImage{resetProgramState, programMain}, args);

  if (result.returnCode > 1)
    fuzz::broken("the program returns 0 or 1", std::to_string(result.returnCode));
  const std::string events = trace.str();
  if (events.empty() || events.back() != '\n')
    fuzz::broken("the trace ends with a whole line", events);
  const std::string last = events.substr(events.rfind('\n', events.size() - 2) + 1);
  if (last.find(result.timedOut ? " timeout\n" : " exit ") == std::string::npos) {
    fuzz::broken("the trace ends with the program's exit or the timeout", last);
  }
  return 0;
}
