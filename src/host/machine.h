// The machine: a small stand-in PC (memory, timer, interrupt controller, keyboard controller,
// VGA, BIOS and DOS services) on which the program runs natively, and its controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/front_end.h"

namespace mode13::host {

// One input that reached the machine at its door, where front-end input is taken: key bytes, a
// pause or step request, the end of the run (Esc held for a closed window or a signal), or the
// stand-still that a step back leaves after a frame. The input log keeps them in the order they
// came; handed back in that order (Machine::replayAtDoor), each at the same machine time and in
// the same state (running, or standing still), they make the same run.
struct DoorInput {
  enum class Kind { keys, control, end, holdAfterFrame } kind = Kind::keys;
  uint64_t clockNs = 0;          // clock time at which it came in (not for holdAfterFrame)
  bool whilePaused = false;      // taken while the machine stood still
  uint64_t framesPresented = 0;  // frames presented before it came; holdAfterFrame: its frame
  std::vector<uint8_t> bytes;    // keys: set-1 bytes for port 60h, in order
  MachineControl control = MachineControl::togglePause;  // control: pause or step
};

// Where the input log goes as the run goes (a file, the page's memory).
class InputLogSink {
 public:
  virtual ~InputLogSink() = default;
  virtual void taken(const DoorInput& input) = 0;
  // A step back forked the run: only the first `kept` inputs still belong to it.
  virtual void forked(size_t kept) = 0;
};

enum class Processor { i8086, i286, i386, i486 };
enum class Display { vga, ega };
enum class ClockKind { real, machine };

struct MachineOptions {
  Processor processor = Processor::i486;
  Display display = Display::vga;
  uint32_t conventionalKb = 600;  // free conventional memory for DOS allocation, at most 620
  ClockKind clock = ClockKind::machine;
  // Under the machine clock: machine time is also kept at wall speed, for a person watching
  // (the window, the terminal). The run stays what it is headless; only its waits last longer.
  bool pacedClock = false;
  uint32_t framesPerSecond = 70;  // presented frames per emulated second at most; 0 = no limit
  uint32_t biosTicksAtStart = 0;  // the BIOS tick count (0040:006C) when the program starts
  std::optional<double> timeoutSeconds;  // clock time after which the run is ended
  std::ostream* trace = nullptr;         // machine event log, one line per event
  FrontEnd* frontEnd = nullptr;      // where the picture goes and input comes from; none: headless
  bool startPaused = false;          // stand still once the first frame is presented
  InputLogSink* inputLog = nullptr;  // every input taken at the door, as it comes
  // How many bytes the snapshots that let the run go back may hold; 0 keeps none (a step back
  // then runs the run again from power-on). By default a run that can step back (a front end,
  // the machine clock) keeps up to 128 MiB, and others none.
  std::optional<size_t> snapshotBudget;
};

// What the launcher hands the loader: the program's entry, the reset of its module state, and its
// module state block by block (each to the visitor with its name), which snapshots keep.
struct ProgramImage {
  using StateVisitor = void (*)(void* context, const char* name, void* bytes, size_t size);
  void (*reset)() = nullptr;
  void (*entry)(int argc, const char* const* argv) = nullptr;
  void (*visitState)(StateVisitor visit, void* context) = nullptr;
};

// A headless run under the machine clock that could never go on: nothing live can reach it,
// nothing timed is left to come, and the program only polled for a long stretch of clock time
// without presenting a frame (a script that holds Space and ties its release to a frame that the
// held key keeps from coming). The machine ends it as a timeout would.
struct StuckRun {
  uint64_t quietNs = 0;           // clock time since the last presented frame (or the start)
  uint64_t awaitedFrame = 0;      // the earliest frame a scripted event waits for; 0: none
  std::vector<uint8_t> keysHeld;  // set-1 make codes of the keys down, E0h before extended ones
};

struct ProgramExit {
  bool timedOut = false;
  std::optional<StuckRun> stuck;  // set when the run was ended for never going on
  uint8_t returnCode = 0;
  std::string text;  // what the program wrote with the BIOS string service, code page 437 bytes
};

// When a scripted key event happens: at a clock time since program start, or right after a
// presented frame (frames are counted from 1 over the whole run); either one delayed by
// delaySeconds of clock time (a tap's release follows its press by 0.1 s).
struct KeyEventTime {
  enum class Kind { seconds, afterFrame } kind = Kind::seconds;
  double seconds = 0;
  uint64_t frame = 0;
  double delaySeconds = 0;

  static KeyEventTime atSeconds(double at) { return {Kind::seconds, at, 0, 0}; }
  static KeyEventTime afterFrame(uint64_t n, double delay = 0) {
    return {Kind::afterFrame, 0, n, delay};
  }
};

class Machine {
 public:
  explicit Machine(const MachineOptions& options);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // While a machine exists it is the one that the platform operations act on (one at a time).
  // Tests may call program functions directly between construction and destruction. The
  // machine starts as a PC does: its own BIOS handlers in vectors 08h and 09h, so keyDown and
  // tickCount only change once the program's handlers are in (installKeyboard, installTimer).
  // Under the machine clock every poll costs a little virtual time and a busy-wait jumps to the
  // next event, so polling loops always finish.

  // Resets the program's state, starts it with these arguments (program name first) and runs it
  // until it terminates or the timeout ends it. A step back ends the program where it is and runs
  // it again from its start, in a machine as it was at power-on, with the same scripted input
  // and the door's inputs up to the frame before, the picture held and the trace quiet; there it
  // stands still and takes the front end's input again.
  ProgramExit run(const ProgramImage& program, const std::vector<std::string>& args);

  // Scripted input: raw bytes for port 60h, delivered one per keyboard interrupt.
  void scheduleKeyBytes(KeyEventTime at, std::vector<uint8_t> bytes);
  // After presented frame n the machine presses Esc and holds it, ahead of any key still waiting
  // to be handed to the program.
  void holdEscAfterFrame(uint64_t frame);
  // Lets go of every key still down, then presses Esc and holds it now (window closed, SIGINT,
  // SIGTERM), ahead of any key still waiting, so that a program waiting for a key to come up can
  // leave too. A paused machine runs
  // on, so that the program can leave, and takes no more pause or step.
  void holdEscNow();

  // Scripted pause and step, taken in the order scheduled. While the machine runs, each waits
  // for its time; while it is paused its clock stands still, so the next one is taken at once
  // (a step once its frame is presented). Pausing stops the clock where the program is; a step
  // runs until one more frame is presented and stands still there, also from running.
  void scheduleControl(KeyEventTime at, MachineControl control);

  // Inputs of an input log, handed to the program at the door as the user's were: while any is
  // left, what the front end hands in is dropped (but a close and a step back).
  void replayAtDoor(std::vector<DoorInput> inputs);

  // Called after every presented frame, on the program's thread: once for each frame number,
  // so that frames that a step back runs again are not handed over twice.
  void onFramePresented(std::function<void(const PresentedFrame&)> observer);

  uint64_t framesPresented() const;
  // The furthest frame of the run as it stands: a step back cuts it back, a timeline's preview
  // of an earlier frame does not.
  uint64_t furthestFrame() const;
  // The snapshots kept so far to go back in the run: how many, and the bytes they hold.
  struct SnapshotStats {
    size_t snapshots = 0;
    size_t bytes = 0;
  };
  SnapshotStats snapshotStats();
  // Inputs of the replayed log that the run ended before taking (a log that does not fit it).
  size_t inputsNotReplayed() const;
  // Running the program again to step back, with the picture held: its time only catches up to
  // where the user stepped back to, so a front end that paces machine time leaves it unpaced.
  bool runningAgain() const;
  double clockSeconds() const;  // since program start (or machine construction)
  uint8_t* memory();            // the 1 MiB real-mode address space
  const uint8_t* dac() const;   // 768 six-bit values
  uint8_t videoMode() const;

  struct Impl;
  struct History;

 private:
  struct ProgramRun;
  static void runOnProgramStack(void* run);
  void runToEnd(ProgramRun& run);
  void goBack(uint64_t frame, bool fork);
  void startRunAgain(uint64_t frame, bool fork);

  std::unique_ptr<History> history_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mode13::host
