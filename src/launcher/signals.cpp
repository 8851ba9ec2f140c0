// Signals: the first termination signal holds Esc on the running machine, and a second interrupt
// or termination while it runs ends the process; while the files are finished a repeated one
// abandons them only once the user was told. What the system delivers (POSIX signals, Windows
// console events) reaches this in signals_posix.cpp or signals_windows.cpp, chosen in CMake.
#include "launcher/signals.h"

#include <unistd.h>

#include <atomic>

#include "launcher/signal_request.h"

namespace mode13::launcher {

namespace {

enum class RunPhase { notStarted, running, over };

std::atomic<host::Machine*> signalledMachine{nullptr};
std::atomic<RunPhase> runPhase{RunPhase::notStarted};
std::atomic<int> signalsSeen{0};
std::atomic<bool> startupMayBlock{false};
std::atomic<bool> finishingAnnounced{false};
std::atomic<int> abandoning{0};
std::atomic<bool> colourOnStdout{false};
std::atomic<void (*)()> beforeImmediateExit{nullptr};

static_assert(std::atomic<host::Machine*>::is_always_lock_free &&
                  std::atomic<RunPhase>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers touch only lock-free atomics");

}  // namespace

void giveBackForExit() {
  if (void (*hook)() = beforeImmediateExit.load()) hook();
  if (colourOnStdout.load()) {
    const char reset[] = "\x1b[0m";
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
  }
}

void requestToLeave(int signal, bool hangup) {
  const bool askedBefore = signalsSeen.fetch_add(1) > 0;
  switch (runPhase.load()) {
    case RunPhase::notStarted:
      // Kept for the machine (setSignalledMachine applies it), unless start-up may never end.
      if (startupMayBlock.load()) exitForSignal(signal);
      break;
    case RunPhase::running:
      // A program that does not leave on Esc (it waits for a key to come up) is ended by a second
      // interrupt or termination; a repeated hangup only asks again.
      if (askedBefore && !hangup) exitForSignal(signal);
      if (host::Machine* machine = signalledMachine.load()) machine->holdEscNow();
      break;
    case RunPhase::over:
      // A hangup, or a signal before the user was told, only asks again for what is under way.
      if (!hangup && finishingAnnounced.load()) abandoning.store(signal);
      break;
  }
}

void exitForSignal(int signal) {
  giveBackForExit();
  ::_exit(128 + signal);
}

void setStartupMayBlock(bool mayBlock) {
  startupMayBlock.store(mayBlock);
}

void setSignalledMachine(host::Machine* machine) {
  signalledMachine.store(machine);
  if (machine == nullptr) {
    runPhase.store(RunPhase::over);
    return;
  }
  runPhase.store(RunPhase::running);
  // A signal that came while the launcher was still setting up: the handler left it here.
  if (signalsSeen.load() > 0) machine->holdEscNow();
}

bool signalAskedToFinish() {
  return signalsSeen.load() > 0;
}

void setFinishingAnnounced() {
  finishingAnnounced.store(true);
}

int abandoningSignal() {
  return abandoning.load();
}

void setBeforeImmediateExit(void (*hook)()) {
  beforeImmediateExit.store(hook);
}

void setColourOnStdout(bool colour) {
  colourOnStdout.store(colour);
}

}  // namespace mode13::launcher
