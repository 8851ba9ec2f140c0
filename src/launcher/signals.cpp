// Termination signals: the first holds Esc on the running machine, a second ends the process.
#include "launcher/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace mode13::launcher {

namespace {

std::atomic<host::Machine*> signalledMachine{nullptr};
std::atomic<int> signalsSeen{0};
std::atomic<bool> colourOnStdout{false};
std::atomic<void (*)()> beforeImmediateExit{nullptr};

extern "C" void onTerminationSignal(int signal) {
  if (signalsSeen.fetch_add(1) == 0) {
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
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

void setSignalledMachine(host::Machine* machine) {
  signalledMachine.store(machine);
}

void setBeforeImmediateExit(void (*hook)()) {
  beforeImmediateExit.store(hook);
}

void setColourOnStdout(bool colour) {
  colourOnStdout.store(colour);
}

}  // namespace mode13::launcher
