// The POSIX signals: SIGINT, SIGTERM and SIGHUP ask the program to leave (signals.cpp says how);
// every other signal that would end the process gives the terminal back first.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/signal_request.h"
#include "launcher/signals.h"

namespace mode13::launcher {

namespace {

// Signals whose default action ends the process, besides the three that ask to leave and the
// faults that the terminal front end handles itself.
struct EndingSignal {
  int number;
  const char* name;
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
    {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGSTKFLT, "SIGSTKFLT"},
    {SIGPWR, "SIGPWR"},   {SIGSYS, "SIGSYS"},       {SIGIO, "SIGIO"}};

extern "C" void onTerminationSignal(int signal) {
  const int savedErrno = errno;
  requestToLeave(signal, signal == SIGHUP);
  errno = savedErrno;
}

// The signal's own ending, so that the caller sees which signal it was (and a core dump where
// one is due), once the terminal is back.
extern "C" void onEndingSignal(int signal) {
  giveBackForExit();
  for (const EndingSignal& ending : kEndingSignals) {
    if (ending.number == signal) sayEndedBy(ending.name);
  }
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
  for (const EndingSignal& signal : kEndingSignals) installUnlessIgnored(signal.number, ending);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // Past the file size limit a write fails with EFBIG and is reported as a full disk is.
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

int64_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

void interruptThisProcess() {
  ::kill(::getpid(), SIGINT);
}

}  // namespace mode13::launcher
