// The launcher: reads the options, sets up the machine and its front end (window, terminal or
// headless), runs the program and prints what it left in text.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/display_link.h"
#include "host/files/png_image.h"
#include "host/machine.h"
#include "host/record/built_writers.h"
#include "host/terminal/terminal.h"
#include "host/text/key_script.h"
#include "host/text/quoting.h"
#include "host/text/text_output.h"
#include "host/window/window.h"
#include "launcher/finishing.h"
#include "launcher/input_log_file.h"
#include "launcher/input_log_header.h"
#include "launcher/machine_setup.h"
#include "launcher/options.h"
#include "launcher/output_stream.h"
#include "launcher/progress.h"
#include "launcher/recordings.h"
#include "launcher/signals.h"
#include "launcher/standard_streams.h"
#include "launcher/stuck_run.h"
#include "shell/shell.h"

namespace {

using namespace mode13::host;
using namespace mode13::launcher;

// "1 second", "2.5 seconds": the number as short as it is exact to the nanosecond.
std::string countOf(double amount, const std::string& unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9f", amount);
  std::string number = text;
  number.erase(number.find_last_not_of('0') + 1);
  if (number.back() == '.') number.pop_back();
  return number + " " + unit + (number == "1" ? "" : "s");
}

bool colourOnStdout = false;

// What the launcher says at the end of a run, and the exit text, go through writeStandardStream:
// a terminal that has stopped reading does not hold the way out.
void say(const std::string& line) {
  writeStandardStream(STDERR_FILENO, "mode13: " + line + "\n");
}

void printProgramText(const std::string& bytes) {
  const std::string text = renderProgramText(bytes);
  if (text.empty()) return;
  if (colourOnStdout) {
    // Light blue, the program's attribute 09h; reset before the final line break.
    writeStandardStream(STDOUT_FILENO, "\x1b[94m" + text.substr(0, text.size() - 1) + "\x1b[0m\n");
  } else {
    writeStandardStream(STDOUT_FILENO, text);
  }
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

int launch(const LauncherOptions& o, const std::string& inputLogHeaderText) {
  const std::string output = chooseOutput(o);
  if (output.empty()) return exitUsage;
  for (const std::string& warning :
       optionsWithoutEffect(o, output, defaultSwitchedRecordFormat())) {
    std::cerr << "mode13: warning: " << warning << '\n';
  }
  const bool headless = output == "headless";

  OutputStream traceOutput;
  std::ostream* trace = nullptr;
  if (o.trace) {
    std::string why;
    if (*o.trace == "-") {
      traceOutput.attach(STDERR_FILENO);
    } else if (setStartupMayBlock(true), !traceOutput.open(*o.trace, &why)) {
      setStartupMayBlock(false);
      std::cerr << "mode13: --trace: cannot write " << quoted(*o.trace) << ": " << why << '\n';
      return exitUsage;
    }
    setStartupMayBlock(false);
    trace = &traceOutput.stream();
  }
  InputLogFile inputLog;
  std::string inputLogWhy;
  if (o.saveKeys && !inputLog.open(*o.saveKeys, inputLogHeaderText, &inputLogWhy)) {
    std::cerr << "mode13: --save-keys: cannot write " << quoted(*o.saveKeys) << ": " << inputLogWhy
              << '\n';
    return exitUsage;
  }

  DisplayLink link;
  // Every run is under the machine clock unless --clock real asks for wall time; a person
  // watching sees it at wall speed.
  MachineOptions options = machineOptionsFor(o, ClockKind::machine);
  options.pacedClock = !headless;
  options.trace = trace;
  options.frontEnd = headless ? nullptr : &link;
  if (o.saveKeys) options.inputLog = &inputLog;

  // The --record files are opened before the run, so that one that cannot be written is a usage
  // error; F10's recordings belong to the window.
  RunRecordings recordings;
  std::string recordError;
  if (!recordings.open(o, options, &recordError) ||
      (output == "window" && !recordings.enableSwitch(o, options, &recordError))) {
    std::cerr << "mode13: " << escapeControls(recordError) << '\n';
    traceOutput.discard();  // a refused run leaves nothing behind
    return exitUsage;
  }

  // What an ending at once would leave incomplete, named by it: the trace and the recordings,
  // F10's as they come and go.
  std::vector<std::string> traceFiles;
  if (o.trace && *o.trace != "-") traceFiles.push_back(*o.trace);
  const auto updateFilesLeftIncomplete = [&] {
    std::vector<std::string> files = traceFiles;
    for (std::string& path : recordings.incompletePaths()) files.push_back(std::move(path));
    setFilesLeftIncomplete(files);
  };
  updateFilesLeftIncomplete();

  Machine machine(options);
  scheduleScript(machine, o);
  // Each requested screenshot is accounted for after the run: one whose frame never came, or
  // whose file could not be written, must not end in a status that reports success.
  std::vector<bool> screenshotWritten(o.screenshots.size(), false);
  std::vector<bool> screenshotFailed(o.screenshots.size(), false);
  // A trace that can no longer be written ends the run through the program's own path: what
  // follows could not be kept, and the status will say so.
  if (trace != nullptr) {
    machine.onFramePresented(
        [&traceOutput, &machine, ended = false](const PresentedFrame&) mutable {
          traceOutput.flushIfDue();
          if (ended || !traceOutput.failed()) return;
          ended = true;
          machine.holdEscNow();
        });
  }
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

  recordings.attach(machine, updateFilesLeftIncomplete);
  // Long headless work shows how far it got, on a terminal only, and not among trace lines.
  std::unique_ptr<ProgressLine> progress;
  if (headless && o.frames && ::isatty(STDERR_FILENO) &&
      o.trace != std::optional<std::string>("-")) {
    progress = std::make_unique<ProgressLine>(*o.frames, STDERR_FILENO);
    machine.onFramePresented(
        [&](const PresentedFrame& frame) { progress->frameDone(frame.number); });
  }

  std::vector<std::string> args{"mode13"};
  args.insert(args.end(), o.programArgs.begin(), o.programArgs.end());
  const ProgramImage image{mode13::resetProgramState, mode13::programMain,
                           mode13::visitProgramState};

  setSignalledMachine(&machine);

  ProgramExit result;
  std::string frontEndError;
  int frontEndStatus = 0;
  bool displayLost = false;
  // What ends every run, however it ended: the exit text, each output accounted for, the status.
  const auto finishRun = [&]() -> int {
    if (progress) progress->clear();
    bool recorded = true;
    {
      // Encoders may still hold many frames: the user is told, and may abandon them.
      FinishingNotice notice(STDERR_FILENO);
      recorded = recordings.finish(
          static_cast<uint64_t>(std::llround(machine.clockSeconds() * 1e9)), [&](uint64_t left) {
            const std::vector<std::string> incomplete = recordings.incompletePaths();
            updateFilesLeftIncomplete();
            if (const int signal = notice.waiting(incomplete, left); signal != 0) {
              std::string ignored;
              traceOutput.finish(&ignored);
              notice.abandon(incomplete, signal);
            }
          });
    }
    setRecordingsFinished();
    updateFilesLeftIncomplete();
    // The files are whole before anything goes to a terminal, which may not take it.
    std::string traceError;
    const bool traceWritten = traceOutput.finish(&traceError);
    std::string inputLogError;
    const bool inputLogWritten = inputLog.finish(&inputLogError);
    setFilesLeftIncomplete({});
    printProgramText(result.text);
    if (const size_t left = machine.inputsNotReplayed(); left != 0) {
      say("warning: the log in --keys does not fit this run: it ended with " +
          countOf(static_cast<double>(left), "input") + " of the log not taken");
    }
    if (!traceWritten) {
      const std::string where = *o.trace == "-" ? "standard error" : quoted(*o.trace);
      say("--trace: " + where + " was not written completely: " + traceError);
    }
    if (!inputLogWritten) {
      say("--save-keys: " + quoted(*o.saveKeys) + " was not written completely: " + inputLogError);
    }
    if (displayLost) {
      say("the display was lost; the program was ended as for a closed window");
      return exitDisplayLost;
    }
    if (frontEndStatus != 0) {
      say((output == "terminal" ? "the terminal could not be taken over: "
                                : "the window could not be opened: ") +
          escapeControls(frontEndError));
      return exitUsage;
    }
    if (result.stuck) {
      say(stuckRunMessage(*result.stuck, o.frames));
      return exitTimeout;
    }
    if (result.timedOut) {
      say("the program had not ended after " + countOf(*o.timeout, "second") +
          " of clock time (--timeout)");
      return exitTimeout;
    }
    bool screenshotMissing = false;
    for (size_t i = 0; i < o.screenshots.size(); ++i) {
      if (screenshotWritten[i]) continue;
      screenshotMissing = true;
      if (!screenshotFailed[i]) {
        const auto& [frame, path] = o.screenshots[i];
        say("--screenshot " + quoted(std::to_string(frame) + ':' + path) +
            " was not written: the run ended after " +
            countOf(static_cast<double>(machine.framesPresented()), "presented frame"));
      }
    }
    if (result.returnCode == 0 &&
        (screenshotMissing || !traceWritten || !recorded || !inputLogWritten)) {
      return exitOutputMissing;
    }
    return result.returnCode;
  };

  if (headless) {
    result = machine.run(image, args);
  } else {
    std::thread worker([&] {
      result = machine.run(image, args);
      link.markFinished();
    });
    if (output == "terminal") {
      TerminalOptions terminal;
      terminal.graphics = o.terminalGraphics;
      // Ctrl+C in the terminal is what it would be outside raw mode: the interrupt signal.
      terminal.interrupt = interruptThisProcess;
      terminal.say = [](std::string_view line) { writeStandardStream(STDERR_FILENO, line); };
      setBeforeImmediateExit(restoreTerminalNow);
      // A terminal has no refresh for the frames to meet: whatever --motion asks, it draws the
      // newest picture as it can, and the trace says so when asked.
      if (o.window.traceDisplay) {
        link.pushTraceEvent(std::string("display terminal (no refresh) motion ") +
                            (o.window.motion == Motion::smooth ? "smooth" : "true") +
                            " taken as true: the newest frame, at most 70 a second, speed 1");
      }
      frontEndStatus = runTerminal(terminal, link, &frontEndError);
    } else {
      // Called from inside the X call that found the display gone, which must not be returned
      // into: the program leaves as for a closed window, and the process ends here.
      const auto afterDisplayLoss = [&] {
        displayLost = true;
        machine.holdEscNow();
        link.stopDriving();  // no more refreshes will come
        worker.join();
        setSignalledMachine(nullptr);
        const int status = finishRun();
        std::cout.flush();
        std::fflush(nullptr);
        std::_Exit(status);  // no teardown of the libraries that still hold the lost display
      };
      WindowOptions window = o.window;
      window.recordSwitch = recordings.recordSwitch();
      window.framesPerSecond = o.fps;
      frontEndStatus = runWindow(window, link, &frontEndError, afterDisplayLoss);
    }
    if (frontEndStatus != 0) machine.holdEscNow();
    worker.join();
  }
  setSignalledMachine(nullptr);
  return finishRun();
}

}  // namespace

int main(int argc, char** argv) {
  // A signal in the first moments must already find its handler, and the trace must not be
  // opened on a standard descriptor that the caller left closed.
  installSignalHandlers();
  openClosedStandardDescriptors();
  openStandardTerminals();
  LauncherOptions options;
  std::string error;
  if (!parseArguments(argc, argv, &options, &error)) {
    std::cerr << "mode13: " << error << '\n';
    return exitUsage;
  }
  if (options.help) {
    std::cout << usageText(options.helpTopic, buildLimitsText(terminalOutputBuilt()));
    return 0;
  }
  if (options.version) {
    std::cout << "mode13 " << MODE13_VERSION << '\n';
    return 0;
  }
  setUpConsoleText();
  colourOnStdout = colourWantedOnStdout();
  setColourOnStdout(colourOnStdout);
  // Chosen once, here: the input log's header names the seed that the run is made with.
  if (!options.seed) options.seed = ticksSinceLocalMidnight();
  return launch(options, inputLogHeader(options, std::vector<std::string>(argv + 1, argv + argc)));
}
