// Job control: the stop and continue signals as flags for the terminal's loop, and the stop
// itself, made with the signal's default action once the terminal has been given back.
#include "host/terminal/job_control.h"

#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace mode13::host {
namespace {

std::atomic<bool> stopRequested{false};
std::atomic<bool> continued{false};
std::atomic<int> wakeFdForJobControl{-1};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handlers touch only lock-free atomics");

void wake() {
  const int fd = wakeFdForJobControl.load();
  if (fd < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

extern "C" void onStopSignal(int) {
  const int savedErrno = errno;
  stopRequested.store(true);
  wake();
  errno = savedErrno;
}

extern "C" void onContinueSignal(int) {
  const int savedErrno = errno;
  continued.store(true);
  wake();
  errno = savedErrno;
}

}  // namespace

void installJobControl(JobControl& control, int wakeFd) {
  wakeFdForJobControl.store(wakeFd);
  stopRequested.store(false);
  continued.store(false);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A caller that ignores SIGTSTP (a shell without job control) keeps it ignored: with no one to
  // continue the process, it must not stop.
  struct sigaction current {};
  if (::sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    action.sa_handler = onStopSignal;
    control.stopInstalled = ::sigaction(SIGTSTP, &action, &control.previousStop) == 0;
  }
  action.sa_handler = onContinueSignal;
  control.continueInstalled = ::sigaction(SIGCONT, &action, &control.previousContinue) == 0;
}

void removeJobControl(JobControl& control) {
  if (control.stopInstalled) ::sigaction(SIGTSTP, &control.previousStop, nullptr);
  if (control.continueInstalled) ::sigaction(SIGCONT, &control.previousContinue, nullptr);
  control.stopInstalled = control.continueInstalled = false;
  wakeFdForJobControl.store(-1);
}

bool takeStopRequest() {
  return stopRequested.exchange(false);
}

bool takeContinued() {
  return continued.exchange(false);
}

void stopProcess(const JobControl& control) {
  if (!control.stopInstalled) return;
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &defaultAction, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigset_t before;
  ::pthread_sigmask(SIG_UNBLOCK, &stop, &before);
  // Delivered to this thread before raise returns: every thread stands still until SIGCONT.
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  stopRequested.store(false);
}

}  // namespace mode13::host
