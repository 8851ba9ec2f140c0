// The launcher: reads the host options, sets up the machine and its backend (window or
// headless), runs the program and prints what it left in text.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/display_link.h"
#include "host/key_script.h"
#include "host/machine.h"
#include "host/png_image.h"
#include "host/text_output.h"
#include "host/window/window.h"
#include "shell/shell.h"

namespace {

using namespace mode13::host;

constexpr int exitUsage = 2;
constexpr int exitTimeout = 3;
constexpr int exitOutputMissing = 4;  // a requested screenshot was not written

constexpr uint32_t ticksPerDay = 0x1800B0;
constexpr uint32_t largestMemoryKb = 620;
constexpr uint32_t largestFps = 100000;
constexpr int largestScale = 16;

const char usageText[] =
    "Usage: mode13 [ARG...] [OPTION...]\n"
    "Plays the VGA mode 13h demonstration on a small stand-in PC. Arguments that do not start\n"
    "with -- are the program's own command line: the first character of the first one picks\n"
    "the effect (1 cube, 2 tunnel, 3 balls, 4 wave; anything else the tunnel).\n"
    "Keys: Space moves on to the next effect, Esc ends the program.\n"
    "\n"
    "Options (a value may also be given as --option=VALUE):\n"
    "  --output window|headless  where the picture goes (default: window when a display\n"
    "                            can be opened; without one, --output headless is required)\n"
    "  --clock real|machine      wall time, or deterministic virtual time (default: real for\n"
    "                            the window, machine for headless)\n"
    "  --fps N                   presented frames per emulated second at most (default 70, the\n"
    "                            mode 13h refresh of 70.086 Hz; 0 = unlimited)\n"
    "  --scale N                 window size as a multiple of 320 x 240 (default: the largest\n"
    "                            that fits the screen)\n"
    "  --fullscreen              start in desktop fullscreen (Alt+Enter or F11 toggles)\n"
    "  --scaling sharp|nearest|integer\n"
    "                            sharp: nearest to the largest integer multiple, then smooth to\n"
    "                            4:3 (default); nearest: nearest-neighbour to 4:3; integer:\n"
    "                            integer multiples only\n"
    "  --keys SCRIPT             scripted keys: comma-separated AT:ACTION; AT is seconds of\n"
    "                            clock time (2, 2.5, 2.5s) or fN (right after presented frame\n"
    "                            N); ACTION is +KEY (press and hold), -KEY (release) or KEY\n"
    "                            (press, release 0.1 s later); KEY is esc enter space up down\n"
    "                            left right, or xNN (a raw port 60h make code; - sets bit 7)\n"
    "  --frames N                after presented frame N, press Esc and hold it\n"
    "  --screenshot N:FILE       after presented frame N, write the screen as an indexed PNG\n"
    "                            (repeatable)\n"
    "  --seed T                  BIOS tick count at program start (default: ticks since local\n"
    "                            midnight)\n"
    "  --memory KB               free conventional memory for DOS allocation, 0 to 620\n"
    "                            (default 600)\n"
    "  --cpu 8086|286|386|486    the processor (default 486)\n"
    "  --video vga|ega           the display adapter (default vga)\n"
    "  --trace FILE|-            machine event log (- is standard error)\n"
    "  --timeout S               end the run if the program has not ended after S seconds of\n"
    "                            clock time\n"
    "  --help, --version\n"
    "\n"
    "Exit status: the program's return code (0 normal exit, 1 a failure message such as\n"
    "\"Requires VGA and 386+\", \"Need more memory\" or \"No MeM\"), 2 a usage error or no\n"
    "display, 3 the timeout ended the run, 4 a requested screenshot was not written (its frame\n"
    "never came, or the file could not be written).\n";

struct LauncherOptions {
  std::optional<std::string> output;
  std::optional<ClockKind> clock;
  uint32_t fps = 70;
  WindowOptions window;
  std::vector<ScriptedKeys> keys;
  std::optional<uint64_t> frames;
  std::vector<std::pair<uint64_t, std::string>> screenshots;
  std::optional<uint32_t> seed;
  uint32_t memoryKb = 600;
  Processor processor = Processor::i486;
  Display display = Display::vga;
  std::optional<std::string> trace;
  std::optional<double> timeout;
  std::vector<std::string> programArgs;
  bool help = false;
  bool version = false;
};

struct UsageError {
  std::string message;
};

[[noreturn]] void fail(const std::string& message) {
  throw UsageError{message};
}

uint64_t parseUnsigned(const std::string& option, const std::string& value, uint64_t largest,
                       uint64_t smallest = 0) {
  bool ok = !value.empty() && value.size() <= 12;
  for (char c : value) ok = ok && c >= '0' && c <= '9';
  const uint64_t number = ok ? std::strtoull(value.c_str(), nullptr, 10) : 0;
  if (!ok || number < smallest || number > largest) {
    fail(option + ": '" + value + "' is not a whole number from " + std::to_string(smallest) +
         " to " + std::to_string(largest));
  }
  return number;
}

double parseSeconds(const std::string& option, const std::string& value) {
  double seconds = 0;
  if (!parseSecondsText(value, &seconds) || seconds <= 0) {
    fail(option + ": '" + value + "' is not a positive number of seconds");
  }
  return seconds;
}

template <typename T, size_t N>
T parseChoice(const std::string& option, const std::string& value,
              const std::pair<const char*, T> (&choices)[N]) {
  std::string names;
  for (const auto& [name, choice] : choices) {
    if (value == name) return choice;
    names += names.empty() ? name : std::string("|") + name;
  }
  fail(option + ": '" + value + "' is not one of " + names);
}

// Whether a file can be written there, checked before the program starts; leaves no new file.
void checkWritable(const std::string& option, const std::string& path) {
  struct stat info {};
  const bool existed = ::stat(path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) fail(option + ": '" + path + "' is a directory");
  FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) fail(option + ": cannot write '" + path + "': " + std::strerror(errno));
  std::fclose(file);
  if (!existed) std::remove(path.c_str());
}

LauncherOptions parseArguments(int argc, char** argv) {
  LauncherOptions o;
  const std::pair<const char*, ClockKind> clocks[] = {{"real", ClockKind::real},
                                                      {"machine", ClockKind::machine}};
  const std::pair<const char*, std::string> outputs[] = {{"window", "window"},
                                                         {"headless", "headless"}};
  const std::pair<const char*, Scaling> scalings[] = {
      {"sharp", Scaling::sharp}, {"nearest", Scaling::nearest}, {"integer", Scaling::integer}};
  const std::pair<const char*, Processor> processors[] = {{"8086", Processor::i8086},
                                                          {"286", Processor::i286},
                                                          {"386", Processor::i386},
                                                          {"486", Processor::i486}};
  const std::pair<const char*, Display> displays[] = {{"vga", Display::vga}, {"ega", Display::ega}};

  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      o.programArgs.push_back(arg);
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const size_t equals = arg.find('='); equals != std::string::npos) {
      name = arg.substr(0, equals);
      inlineValue = arg.substr(equals + 1);
    }
    const auto flag = [&] {
      if (inlineValue) fail(name + " takes no value");
    };
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) fail(name + " needs a value");
      return argv[++i];
    };

    if (name == "--help") {
      flag();
      o.help = true;
    } else if (name == "--version") {
      flag();
      o.version = true;
    } else if (name == "--output") {
      o.output = parseChoice(name, value(), outputs);
    } else if (name == "--clock") {
      o.clock = parseChoice(name, value(), clocks);
    } else if (name == "--fps") {
      o.fps = static_cast<uint32_t>(parseUnsigned(name, value(), largestFps));
    } else if (name == "--scale") {
      o.window.scale = static_cast<int>(parseUnsigned(name, value(), largestScale, 1));
    } else if (name == "--fullscreen") {
      flag();
      o.window.fullscreen = true;
    } else if (name == "--scaling") {
      o.window.scaling = parseChoice(name, value(), scalings);
    } else if (name == "--keys") {
      std::vector<ScriptedKeys> events;
      std::string error;
      if (!parseKeyScript(value(), &events, &error)) fail(name + ": " + error);
      o.keys.insert(o.keys.end(), events.begin(), events.end());
    } else if (name == "--frames") {
      const std::string v = value();
      o.frames = parseUnsigned(name, v, UINT32_MAX);
      if (*o.frames == 0) fail(name + ": frames are counted from 1");
    } else if (name == "--screenshot") {
      const std::string v = value();
      const size_t colon = v.find(':');
      if (colon == std::string::npos || colon + 1 == v.size()) {
        fail(name + ": '" + v + "' is not N:FILE");
      }
      const uint64_t frame = parseUnsigned(name, v.substr(0, colon), UINT32_MAX);
      if (frame == 0) fail(name + ": frames are counted from 1");
      o.screenshots.emplace_back(frame, v.substr(colon + 1));
    } else if (name == "--seed") {
      o.seed = static_cast<uint32_t>(parseUnsigned(name, value(), ticksPerDay - 1));
    } else if (name == "--memory") {
      o.memoryKb = static_cast<uint32_t>(parseUnsigned(name, value(), largestMemoryKb));
    } else if (name == "--cpu") {
      o.processor = parseChoice(name, value(), processors);
    } else if (name == "--video") {
      o.display = parseChoice(name, value(), displays);
    } else if (name == "--trace") {
      const std::string v = value();
      if (v.empty()) fail(name + " needs a file name or -");
      o.trace = v;
    } else if (name == "--timeout") {
      o.timeout = parseSeconds(name, value());
    } else {
      fail("unknown option '" + name + "' (see --help)");
    }
  }
  if (o.trace && *o.trace != "-") checkWritable("--trace", *o.trace);
  for (const auto& [frame, file] : o.screenshots) checkWritable("--screenshot", file);
  return o;
}

// The BIOS count as a PC would have it now: 1193182 / 65536 ticks per second since midnight.
uint32_t ticksSinceLocalMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return static_cast<uint32_t>(sinceMidnight * 1193182.0 / 65536.0) % ticksPerDay;
}

// ---- Signals: the first asks the program to leave through its own path, the second ends the
// process at once.

std::atomic<Machine*> signalledMachine{nullptr};
std::atomic<int> signalsSeen{0};
bool colourOnStdout = false;

extern "C" void onTerminationSignal(int signal) {
  if (signalsSeen.fetch_add(1) == 0) {
    if (Machine* machine = signalledMachine.load()) {
      machine->holdEscNow();
      return;
    }
  }
  if (colourOnStdout) {
    const char reset[] = "\x1b[0m";
    [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
  }
  ::_exit(128 + signal);
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void printProgramText(const std::string& bytes) {
  const std::string text = renderProgramText(bytes);
  if (text.empty()) return;
  if (colourOnStdout) {
    // Light blue, the program's attribute 09h; reset before the final line break.
    std::cout << "\x1b[94m" << text.substr(0, text.size() - 1) << "\x1b[0m\n";
  } else {
    std::cout << text;
  }
  std::cout.flush();
}

int launch(const LauncherOptions& o) {
  bool headless = o.output && *o.output == "headless";
  if (!headless) {
    std::string why;
    if (!windowAvailable(&why)) {
      std::cerr << "mode13: no display can be opened (" << why
                << "); use --output headless to run without one\n";
      return exitUsage;
    }
  }

  std::ofstream traceFile;
  std::ostream* trace = nullptr;
  if (o.trace) {
    if (*o.trace == "-") {
      trace = &std::cerr;
    } else {
      traceFile.open(*o.trace, std::ios::out | std::ios::trunc);
      if (!traceFile) {
        std::cerr << "mode13: --trace: cannot write '" << *o.trace << "'\n";
        return exitUsage;
      }
      trace = &traceFile;
    }
  }

  DisplayLink link;
  MachineOptions options;
  options.processor = o.processor;
  options.display = o.display;
  options.conventionalKb = o.memoryKb;
  options.clock = o.clock.value_or(headless ? ClockKind::machine : ClockKind::real);
  options.framesPerSecond = o.fps;
  options.biosTicksAtStart = o.seed.value_or(ticksSinceLocalMidnight());
  options.timeoutSeconds = o.timeout;
  options.trace = trace;
  options.frontEnd = headless ? nullptr : &link;

  Machine machine(options);
  for (const ScriptedKeys& keys : o.keys) machine.scheduleKeyBytes(keys.at, keys.bytes);
  if (o.frames) machine.holdEscAfterFrame(*o.frames);
  // Each requested screenshot is accounted for after the run: one whose frame never came, or
  // whose file could not be written, must not end in a status that reports success.
  std::vector<bool> screenshotWritten(o.screenshots.size(), false);
  std::vector<bool> screenshotFailed(o.screenshots.size(), false);
  if (!o.screenshots.empty()) {
    machine.onFramePresented([&](const PresentedFrame& frame) {
      for (size_t i = 0; i < o.screenshots.size(); ++i) {
        if (o.screenshots[i].first != frame.number) continue;
        std::string error;
        if (writeIndexedPng(o.screenshots[i].second, frame.pixels, 320, 200, frame.dac, &error)) {
          screenshotWritten[i] = true;
        } else {
          screenshotFailed[i] = true;
          std::cerr << "mode13: --screenshot: " << error << '\n';
        }
      }
    });
  }

  std::vector<std::string> args{"mode13"};
  args.insert(args.end(), o.programArgs.begin(), o.programArgs.end());
  const ProgramImage image{mode13::resetProgramState, mode13::programMain};

  signalledMachine.store(&machine);
  installSignalHandlers();

  ProgramExit result;
  std::string windowError;
  int windowStatus = 0;
  if (headless) {
    result = machine.run(image, args);
  } else {
    std::thread worker([&] {
      result = machine.run(image, args);
      link.markFinished();
    });
    WindowOptions window = o.window;
    windowStatus = runWindow(window, link, &windowError);
    if (windowStatus != 0) machine.holdEscNow();
    worker.join();
  }
  signalledMachine.store(nullptr);

  printProgramText(result.text);
  if (windowStatus != 0) {
    std::cerr << "mode13: the window could not be opened: " << windowError << '\n';
    return exitUsage;
  }
  if (result.timedOut) {
    std::cerr << "mode13: the program had not ended after " << *o.timeout
              << " seconds of clock time\n";
    return exitTimeout;
  }
  bool screenshotMissing = false;
  for (size_t i = 0; i < o.screenshots.size(); ++i) {
    if (screenshotWritten[i]) continue;
    screenshotMissing = true;
    if (!screenshotFailed[i]) {
      std::cerr << "mode13: --screenshot " << o.screenshots[i].first << ':'
                << o.screenshots[i].second << " was not written: the run ended after "
                << machine.framesPresented() << " presented frames\n";
    }
  }
  if (result.returnCode == 0 && screenshotMissing) return exitOutputMissing;
  return result.returnCode;
}

}  // namespace

int main(int argc, char** argv) {
  LauncherOptions options;
  try {
    options = parseArguments(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "mode13: " << error.message << '\n';
    return exitUsage;
  }
  if (options.help) {
    std::cout << usageText;
    return 0;
  }
  if (options.version) {
    std::cout << "mode13 " << MODE13_VERSION << '\n';
    return 0;
  }
  colourOnStdout = ::isatty(STDOUT_FILENO) != 0;
  return launch(options);
}
