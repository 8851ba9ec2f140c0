// Termination signals: the first holds Esc on the running machine, a second ends the process.
#include "launcher/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace mode13::launcher {

namespace {

enum class RunPhase { notStarted, running, over };

std::atomic<host::Machine*> signalledMachine{nullptr};
std::atomic<RunPhase> runPhase{RunPhase::notStarted};
std::atomic<int> signalsSeen{0};
std::atomic<bool> colourOnStdout{false};
std::atomic<void (*)()> beforeImmediateExit{nullptr};

static_assert(std::atomic<host::Machine*>::is_always_lock_free &&
                  std::atomic<RunPhase>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the handler touches only lock-free atomics");

extern "C" void onTerminationSignal(int signal) {
  if (signalsSeen.fetch_add(1) == 0) {
    // Before the run the signal waits for the machine; setSignalledMachine applies it.
    if (runPhase.load() == RunPhase::notStarted) return;
    if (host::Machine* machine = signalledMachine.load()) {
      machine->holdEscNow();
      return;
    }
  }
  if (void (*hook)() = beforeImmediateExit.load()) hook();
  if (colourOnStdout.load()) {
    const char reset[] = "\x1b[0m";
    [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
  }
  ::_exit(128 + signal);
}

}  // namespace

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  // A write of the trace or the exit text that a signal interrupts goes on where it was.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal that the caller ignores stays ignored (nohup, a background job of a script).
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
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

void setBeforeImmediateExit(void (*hook)()) {
  beforeImmediateExit.store(hook);
}

void setColourOnStdout(bool colour) {
  colourOnStdout.store(colour);
}

}  // namespace mode13::launcher
