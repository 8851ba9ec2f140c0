// Signals: the first termination signal holds Esc on the running machine, and a second interrupt
// or termination while it runs ends the process; while the files are finished a repeated one
// abandons them only once the user was told; every other signal that would end the process gives
// the terminal back first.
#include "launcher/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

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

// Signals whose default action ends the process, besides the three that ask to leave and the
// faults that the terminal front end handles itself.
constexpr int kEndingSignals[] = {SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                                  SIGPROF, SIGSTKFLT, SIGPWR,  SIGSYS,  SIGIO};

void giveBackForExit() {
  if (void (*hook)() = beforeImmediateExit.load()) hook();
  if (colourOnStdout.load()) {
    const char reset[] = "\x1b[0m";
    [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, reset, sizeof reset - 1);
  }
}

extern "C" void onTerminationSignal(int signal) {
  const int savedErrno = errno;
  const bool askedBefore = signalsSeen.fetch_add(1) > 0;
  switch (runPhase.load()) {
    case RunPhase::notStarted:
      // Kept for the machine (setSignalledMachine applies it), unless start-up may never end.
      if (startupMayBlock.load()) exitForSignal(signal);
      break;
    case RunPhase::running:
      // A program that does not leave on Esc (it waits for a key to come up) is ended by a second
      // interrupt or termination; a repeated hangup only asks again.
      if (askedBefore && signal != SIGHUP) exitForSignal(signal);
      if (host::Machine* machine = signalledMachine.load()) machine->holdEscNow();
      break;
    case RunPhase::over:
      // A hangup, or a signal before the user was told, only asks again for what is under way.
      if (signal != SIGHUP && finishingAnnounced.load()) abandoning.store(signal);
      break;
  }
  errno = savedErrno;
}

// The signal's own ending, so that the caller sees which signal it was (and a core dump where
// one is due), once the terminal is back.
extern "C" void onEndingSignal(int signal) {
  giveBackForExit();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installUnlessIgnored(int signal, const struct sigaction& action) {
  // A signal that the caller ignores stays ignored (nohup, a background job of a script).
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void exitForSignal(int signal) {
  giveBackForExit();
  ::_exit(128 + signal);
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  // A write of the trace or the exit text that a signal interrupts goes on where it was.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) installUnlessIgnored(signal, action);
  struct sigaction ending {};
  ending.sa_handler = onEndingSignal;
  ending.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&ending.sa_mask);
  for (int signal : kEndingSignals) installUnlessIgnored(signal, ending);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // Past the file size limit a write fails with EFBIG and is reported as a full disk is.
  ::sigaction(SIGXFSZ, &ignore, nullptr);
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
