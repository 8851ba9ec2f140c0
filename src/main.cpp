// The launcher: reads the options, sets up the machine and its front end (window, terminal or
// headless), runs the program and prints what it left in text.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/display_link.h"
#include "host/key_script.h"
#include "host/machine.h"
#include "host/png_image.h"
#include "host/terminal/terminal.h"
#include "host/text_output.h"
#include "host/window/window.h"
#include "launcher/options.h"
#include "launcher/signals.h"
#include "shell/shell.h"

namespace {

using namespace mode13::host;
using namespace mode13::launcher;

constexpr uint32_t ticksPerDay = 0x1800B0;

// The BIOS count as a PC would have it now: 1193182 / 65536 ticks per second since midnight.
uint32_t ticksSinceLocalMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return static_cast<uint32_t>(sinceMidnight * 1193182.0 / 65536.0) % ticksPerDay;
}

bool colourOnStdout = false;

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

// Where the picture goes: as asked, or the window when a display opens, else the terminal when
// the standard streams are one. Empty, with the message printed, when it can go nowhere.
std::string chooseOutput(const LauncherOptions& o) {
  std::string why;
  if (o.output && *o.output == "terminal") {
    if (terminalAvailable(&why)) return "terminal";
    std::cerr << "mode13: --output terminal: " << why << '\n';
    return "";
  }
  if (o.output) {
    if (*o.output == "headless" || windowAvailable(&why)) return *o.output;
  } else {
    if (windowAvailable(&why)) return "window";
    if (terminalAvailable(nullptr)) return "terminal";
  }
  std::cerr << "mode13: no display can be opened (" << why
            << "); use --output headless to run without one\n";
  return "";
}

int launch(const LauncherOptions& o) {
  const std::string output = chooseOutput(o);
  if (output.empty()) return exitUsage;
  const bool headless = output == "headless";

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
  options.startPaused = o.startPaused;

  Machine machine(options);
  for (const ScriptedKeys& keys : o.keys) {
    if (keys.control) {
      machine.scheduleControl(keys.at, *keys.control);
    } else {
      machine.scheduleKeyBytes(keys.at, keys.bytes);
    }
  }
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

  setSignalledMachine(&machine);
  installSignalHandlers();

  ProgramExit result;
  std::string frontEndError;
  int frontEndStatus = 0;
  if (headless) {
    result = machine.run(image, args);
  } else {
    std::thread worker([&] {
      result = machine.run(image, args);
      link.markFinished();
    });
    if (output == "terminal") {
      TerminalOptions terminal;
      // Ctrl+C in the terminal is what it would be outside raw mode: the interrupt signal.
      terminal.interrupt = [] { ::kill(::getpid(), SIGINT); };
      setBeforeImmediateExit(restoreTerminalNow);
      frontEndStatus = runTerminal(terminal, link, &frontEndError);
    } else {
      WindowOptions window = o.window;
      frontEndStatus = runWindow(window, link, &frontEndError);
    }
    if (frontEndStatus != 0) machine.holdEscNow();
    worker.join();
  }
  setSignalledMachine(nullptr);

  printProgramText(result.text);
  if (frontEndStatus != 0) {
    std::cerr << (output == "terminal" ? "mode13: the terminal could not be taken over: "
                                       : "mode13: the window could not be opened: ")
              << frontEndError << '\n';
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
  std::string error;
  if (!parseArguments(argc, argv, &options, &error)) {
    std::cerr << "mode13: " << error << '\n';
    return exitUsage;
  }
  if (options.help) {
    std::cout << usageText();
    return 0;
  }
  if (options.version) {
    std::cout << "mode13 " << MODE13_VERSION << '\n';
    return 0;
  }
  colourOnStdout = ::isatty(STDOUT_FILENO) != 0;
  setColourOnStdout(colourOnStdout);
  return launch(options);
}
