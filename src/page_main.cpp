// The page's launcher: reads the page's query with the launcher's rules, runs the program on the
// machine with the page backend, and gives the page what it shows (the picture, the text screen,
// the event log). Every entry is called from the page's script.
#include <emscripten.h>

#include <chrono>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/look/crt.h"
#include "host/look/crt_shader.h"
#include "host/machine.h"
#include "host/page/page_front_end.h"
#include "host/page/page_query.h"
#include "host/page/page_text.h"
#include "host/text/key_script.h"
#include "host/window/layout.h"
#include "launcher/frame_timing.h"
#include "launcher/machine_setup.h"
#include "launcher/options.h"
#include "shell/shell.h"

extern "C" {
void mode13_page_wait(double ms);
void mode13_page_wait_until_seen();
void mode13_page_picture();
}

namespace {

using namespace mode13;
using namespace mode13::host;

constexpr uint32_t textScreenAddress = 0xB8000;

uint64_t wallNs() {
  return static_cast<uint64_t>(emscripten_get_now() * 1e6);
}
void waitNs(uint64_t ns) {
  mode13_page_wait(static_cast<double>(ns) / 1e6);
}

const PageHost browser{wallNs, waitNs, mode13_page_wait_until_seen, mode13_page_picture};

// The input log of the page's run, as key script events, one entry per input: the page's link
// carries it.
struct PageInputLog : InputLogSink {
  void taken(const DoorInput& input) override {
    std::string events;
    for (const std::string& event : doorInputEvents(input)) {
      events += (events.empty() ? "" : ",") + event;
    }
    inputs.push_back(events);
  }
  void forked(size_t kept) override {
    if (kept < inputs.size()) inputs.resize(kept);
  }
  std::vector<std::string> inputs;
};

// One page: its options, the run in progress or the last one, and what the page asks about.
struct PageSession {
  launcher::LauncherOptions options;
  bool configured = false;
  bool traced = false;
  bool traceDisplay = false;
  bool running = false;
  std::string error;
  std::ostringstream trace;
  std::string traceCopy;
  std::unique_ptr<PageFrontEnd> frontEnd;
  Machine* machine = nullptr;  // while a run is in progress
  std::array<uint8_t, 4000> textCells{};
  std::string textGlyphs;
  std::string message;  // what the launcher would print on standard error after the run
  bool hidden = false;
  PageInputLog inputLog;
  std::string inputLogText;
  uint32_t seed = 0;
  bool machineClock = false;
};

PageSession session;

}  // namespace

extern "C" {

// Reads the page's query. 0, or 2 (the launcher's usage status) with the message in
// mode13_error().
EMSCRIPTEN_KEEPALIVE int mode13_configure(const char* query) {
  session.configured = false;
  session.error.clear();
  PageQuery page;
  std::string why;
  if (!parsePageQuery(query, &page, &why)) {
    session.error = "mode13: " + why;
    return launcher::exitUsage;
  }
  std::vector<const char*> argv{"mode13"};
  for (const std::string& argument : page.arguments) argv.push_back(argument.c_str());
  launcher::LauncherOptions options;
  if (!launcher::parseArguments(static_cast<int>(argv.size()), argv.data(), &options, &why)) {
    session.error = "mode13: " + why;
    return launcher::exitUsage;
  }
  session.options = options;
  if (page.traceDisplay && !page.trace) {
    session.error = "mode13: trace-display: there is no trace to add to (give trace as well)";
    return launcher::exitUsage;
  }
  session.traced = page.trace;
  session.traceDisplay = page.traceDisplay;
  session.configured = true;
  return 0;
}

EMSCRIPTEN_KEEPALIVE const char* mode13_error() {
  return session.error.c_str();
}

// Runs the program once, to its end: the program's return code, or the launcher's status 3 when
// the timeout ended it. The page calls it again to start the program again.
EMSCRIPTEN_KEEPALIVE int mode13_run() {
  if (!session.configured || session.running) return launcher::exitUsage;
  session.running = true;
  session.message.clear();
  session.trace.str("");
  const launcher::LauncherOptions& o = session.options;
  MachineOptions options = launcher::machineOptionsFor(o, ClockKind::machine);
  session.frontEnd = std::make_unique<PageFrontEnd>(browser, options.clock);
  session.frontEnd->setMotion(o.window.motion, session.traceDisplay, o.fps);
  session.frontEnd->setHidden(session.hidden);
  options.frontEnd = session.frontEnd.get();
  if (session.traced) options.trace = &session.trace;
  session.inputLog.inputs.clear();
  options.inputLog = &session.inputLog;
  session.seed = options.biosTicksAtStart;
  session.machineClock = options.clock == ClockKind::machine;

  int status = 0;
  {
    Machine machine(options);
    session.machine = &machine;
    session.frontEnd->watchMachine(&machine);
    launcher::scheduleScript(machine, o);
    std::vector<std::string> args{"mode13"};
    args.insert(args.end(), o.programArgs.begin(), o.programArgs.end());
    const ProgramExit result =
        machine.run({resetProgramState, programMain, visitProgramState}, args);
    const uint8_t* cells = machine.memory() + textScreenAddress;
    std::copy(cells, cells + session.textCells.size(), session.textCells.begin());
    session.textGlyphs = textScreenGlyphs(session.textCells.data());
    status = result.returnCode;
    if (result.timedOut) {
      std::ostringstream text;
      text << "mode13: the program had not ended after " << *o.timeout << " seconds of clock time";
      session.message = text.str();
      status = launcher::exitTimeout;
    }
    session.frontEnd->watchMachine(nullptr);
    session.machine = nullptr;
  }
  session.running = false;
  return status;
}

EMSCRIPTEN_KEEPALIVE void mode13_key(int byte) {
  if (session.frontEnd == nullptr) return;
  const auto value = static_cast<uint8_t>(byte);
  session.frontEnd->pushKeyBytes(&value, 1);
}

// The page is hidden: the machine pauses until it is seen again.
EMSCRIPTEN_KEEPALIVE void mode13_hidden(int hidden) {
  session.hidden = hidden != 0;
  if (session.frontEnd != nullptr) session.frontEnd->setHidden(session.hidden);
}

// The user's pause (0: pause or resume), step (1: one more frame, then stand still), step back
// (2: the frame before, then stand still), rewind (3: play backwards, the step-back key held) and
// its end (4: the key let go).
EMSCRIPTEN_KEEPALIVE void mode13_control(int control) {
  constexpr MachineControl controls[] = {MachineControl::togglePause, MachineControl::step,
                                         MachineControl::stepBack, MachineControl::rewind,
                                         MachineControl::stopRewind};
  if (session.frontEnd == nullptr || control < 0 || control >= std::ssize(controls)) return;
  session.frontEnd->pushControl(controls[control]);
}

// The timeline's choice: stand still at this presented frame (at most the furthest), only to look
// at it while the timeline is dragged (preview 1), or forking the run there (0), as , does.
EMSCRIPTEN_KEEPALIVE void mode13_stand_at(double frame, int preview) {
  if (session.frontEnd == nullptr || !(frame >= 1)) return;
  session.frontEnd->standAt(static_cast<uint64_t>(frame), preview != 0);
}
// The run's span for the timeline: its furthest frame (a fork cuts it back, a look at an earlier
// frame does not) and that frame's clock time; 0 when no run is in progress.
EMSCRIPTEN_KEEPALIVE double mode13_furthest_frame() {
  return session.machine != nullptr ? static_cast<double>(session.machine->furthestFrame()) : 0;
}
EMSCRIPTEN_KEEPALIVE double mode13_furthest_seconds() {
  return session.frontEnd ? static_cast<double>(session.frontEnd->furthestClockNs()) / 1e9 : 0;
}
// The snapshots kept to go back in the run: how many (0) and the bytes they hold (1).
EMSCRIPTEN_KEEPALIVE double mode13_snapshots(int bytes) {
  if (session.machine == nullptr) return 0;
  const Machine::SnapshotStats stats = session.machine->snapshotStats();
  return static_cast<double>(bytes != 0 ? stats.bytes : stats.snapshots);
}
EMSCRIPTEN_KEEPALIVE const char* mode13_notice() {
  return session.frontEnd ? session.frontEnd->lastNotice().c_str() : "";
}

// What the page's link needs to make this run again: the input log so far as key script events,
// the BIOS tick seed, and whether the clock was the machine's (1) or the real one (0).
EMSCRIPTEN_KEEPALIVE const char* mode13_input_log() {
  session.inputLogText.clear();
  for (const std::string& input : session.inputLog.inputs) {
    session.inputLogText += (session.inputLogText.empty() ? "" : ",") + input;
  }
  return session.inputLogText.c_str();
}
EMSCRIPTEN_KEEPALIVE double mode13_seed() {
  return session.seed;
}
EMSCRIPTEN_KEEPALIVE int mode13_machine_clock() {
  return session.machineClock ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int mode13_paused() {
  return session.frontEnd && session.frontEnd->paused() ? 1 : 0;
}

// An animation frame at this time (milliseconds): 1 when the picture to draw changed.
EMSCRIPTEN_KEEPALIVE int mode13_refresh(double timestampMs) {
  return session.frontEnd && session.frontEnd->refresh(timestampMs) ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE double mode13_generation() {
  return session.frontEnd ? static_cast<double>(session.frontEnd->generation()) : 0;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_rgba() {
  return session.frontEnd ? session.frontEnd->rgba() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_pixels() {
  return session.frontEnd ? session.frontEnd->picture().pixels.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_dac() {
  return session.frontEnd ? session.frontEnd->picture().dac.data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int mode13_mode() {
  return session.frontEnd ? session.frontEnd->picture().mode : 0x03;
}
EMSCRIPTEN_KEEPALIVE double mode13_frame() {
  return session.frontEnd ? static_cast<double>(session.frontEnd->picture().frameNumber) : 0;
}
// The clock time at which the picture drawn was shown, in seconds.
EMSCRIPTEN_KEEPALIVE double mode13_frame_seconds() {
  return session.frontEnd ? static_cast<double>(session.frontEnd->picture().clockNs) / 1e9 : 0;
}
EMSCRIPTEN_KEEPALIVE double mode13_key_frame() {
  return session.frontEnd ? static_cast<double>(session.frontEnd->keyFrame()) : 0;
}
EMSCRIPTEN_KEEPALIVE double mode13_key_handovers() {
  return session.frontEnd ? static_cast<double>(session.frontEnd->keyHandOvers()) : 0;
}

// The text screen as the run left it: glyph rows, and the cells for their attributes.
EMSCRIPTEN_KEEPALIVE const char* mode13_text_glyphs() {
  return session.textGlyphs.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_text_cells() {
  return session.textCells.data();
}
EMSCRIPTEN_KEEPALIVE const char* mode13_message() {
  return session.message.c_str();
}
// The machine's event log of the current or last run (with the trace option).
EMSCRIPTEN_KEEPALIVE const char* mode13_trace() {
  session.traceCopy = session.trace.str();
  return session.traceCopy.c_str();
}

// Where the picture goes in an output of that many device pixels, as the window places it: the
// 4:3 rectangle (x, y, w, h) and the whole factors of sharp scaling, in a static array of six.
EMSCRIPTEN_KEEPALIVE const int* mode13_layout(int width, int height) {
  static int result[6];
  const Rect rect = aspectRect(width, height);
  const PixelFactors factors = sharpFactors(rect);
  const int values[6] = {rect.x, rect.y, rect.w, rect.h, factors.x, factors.y};
  std::copy(values, values + 6, result);
  return result;
}

// ---- The CRT look, which the page draws with WebGL 2 (web/crt_gl.js): the look the query asks for
// at the start (0 sharp, 1 crt), the shaders' sources under WebGL's version line (0 the vertex
// shader, 1 the beams, 2 and 3 the second pass for 2 and 3 scanlines a row), and the uniforms for
// a rectangle of that many device pixels, in a static array: edgeWidth, scanlinesPerRow,
// rowShift, footprint, widthDark, widthBright, maskOwn, maskOther, taps.
EMSCRIPTEN_KEEPALIVE int mode13_look() {
  return session.options.window.look == Look::crt ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const char* mode13_crt_shader(int which) {
  static std::string source;
  source = which == 0   ? lookVertexShader(kEsGlslVersion)
           : which == 1 ? crtBeamsFragmentShader(kEsGlslVersion)
                        : crtFragmentShader(kEsGlslVersion, which == 2 ? 2 : 3);
  return source.c_str();
}

EMSCRIPTEN_KEEPALIVE const float* mode13_crt_uniforms(int width, int height) {
  static float values[9];
  const CrtUniforms u = crtUniforms(width, height);
  const float all[9] = {u.edgeWidth, u.scanlinesPerRow, u.rowShift,
                        u.footprint, u.widthDark,       u.widthBright,
                        u.maskOwn,   u.maskOther,       static_cast<float>(u.taps)};
  std::copy(all, all + 9, values);
  return values;
}

// The CPU reference's picture of the picture drawn, at that many device pixels, as bytes of red,
// green, blue and alpha (the page's tests compare the shader's with it).
EMSCRIPTEN_KEEPALIVE const uint8_t* mode13_crt_reference(int width, int height) {
  static std::vector<uint32_t> pixels;
  static CrtRenderer renderer;
  if (session.frontEnd == nullptr || width <= 0 || height <= 0) return nullptr;
  prepareCrt(renderer, width, height);
  pixels.assign(static_cast<size_t>(width) * height, 0);
  const VideoPicture& picture = session.frontEnd->picture();
  drawCrt(renderer, picture.pixels.data(), picture.dac.data(), PixelLayout{0, 8, 16, 0xFF000000u},
          pixels.data(), static_cast<size_t>(width));
  return reinterpret_cast<const uint8_t*>(pixels.data());
}

// Seconds per frame of the effect that the character picks, timed as the native benchmark times
// it; -1 while a run is in progress (one machine at a time).
EMSCRIPTEN_KEEPALIVE double mode13_time_frames(int effect, int warmUp, int frames) {
  if (session.running) return -1;
  const std::string argument(1, static_cast<char>(effect));
  const launcher::FrameTiming timing =
      launcher::timeProgramFrames({resetProgramState, programMain}, argument,
                                  static_cast<uint64_t>(warmUp), static_cast<uint64_t>(frames));
  return timing.framesTimed > 0 ? timing.secondsPerFrame : -1;
}

}  // extern "C"
