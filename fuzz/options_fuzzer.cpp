// Fuzzes the launcher's option parser with whole command lines: it must never crash, every
// refusal is one line of plain text, and what it accepts stays within each option's rule.
#include <cstddef>
#include <cstdint>

#include "fuzz_input.h"
#include "launcher/options.h"

using namespace mode13;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::CommandLine line(data, size);
  launcher::LauncherOptions options;
  std::string error;
  if (!launcher::readArguments(line.argc(), line.argv.data(), &options, &error)) {
    fuzz::checkOneLineMessage(error);
    return 0;
  }
  if (!error.empty()) fuzz::broken("an accepted command line leaves no message", error);
  if (options.frames && *options.frames == 0) fuzz::broken("frames count from 1", "--frames");
  for (const auto& [frame, file] : options.screenshots) {
    if (frame == 0 || file.empty()) fuzz::broken("a screenshot is N:FILE with N from 1", file);
  }
  if (options.memoryKb > 620) fuzz::broken("memory is at most 620 KB", "--memory");
  if (options.fps > 100000) fuzz::broken("fps is at most 100000", "--fps");
  if (options.window.scale < 0 || options.window.scale > 16) fuzz::broken("scale", "--scale");
  if (options.timeout && !(*options.timeout > 0 && *options.timeout < 1e9)) {
    fuzz::broken("a timeout is above 0 and below 1000000000 s", "--timeout");
  }
  if (options.trace && options.trace->empty()) fuzz::broken("a trace names a file", "--trace");
  return 0;
}
