// The real and the machine clock, their naps, the paced machine clock's wait for wall time, and
// standing still while paused.
#include "host/machine/clock.h"

#include <algorithm>
#include <thread>

namespace mode13::host {

Clock::Clock(ClockKind kind, bool paced, const std::atomic<bool>* leaving)
    : kind_(kind),
      paced_(paced && kind == ClockKind::machine),
      leaving_(leaving),
      origin_(std::chrono::steady_clock::now()) {}

void Clock::napUntil(std::chrono::steady_clock::time_point until, FrontEnd* frontEnd) {
  if (frontEnd != nullptr) {
    frontEnd->pace(until);
  } else {
    std::this_thread::sleep_until(until);
  }
}

void Clock::waitInWallTime(uint64_t t, FrontEnd* frontEnd) {
  if (kind_ == ClockKind::real) {
    napUntil(origin_ + std::chrono::nanoseconds(t), frontEnd);
    return;
  }
  if (paced_ && waitForFrontEnd(t, frontEnd)) return;
  virtualNs_ = std::max(virtualNs_, t);
  if (!paced_) return;
  const auto wall = std::chrono::steady_clock::now();
  const auto due = origin_ + std::chrono::nanoseconds(virtualNs_);
  if (wall > due + std::chrono::nanoseconds(pacedLagLimitNs)) {
    origin_ += wall - due;  // stalled: the machine stood still meanwhile
    return;
  }
  // A front end may return early (to handle its events): the wait is over only at `due`.
  while (std::chrono::steady_clock::now() < due) napUntil(due, frontEnd);
}

// A front end whose refreshes drive the machine's time: it is waited for, and the wall origin
// follows, so that wall pacing would go on from here. False when wall time paces the machine.
bool Clock::waitForFrontEnd(uint64_t t, FrontEnd* frontEnd) {
  if (frontEnd == nullptr) return false;
  uint64_t allowed = frontEnd->machineTimeAllowed(virtualNs_);
  if (allowed == UINT64_MAX) return false;
  // Nothing falls due before t, so the machine's time goes on as far as each refresh allows: a
  // wait longer than the refreshes' lead (the frame slot of a low --fps) follows them to its end.
  // A run asked to end waits for no display, which may have stopped refreshing.
  while (std::max(virtualNs_, t) > allowed &&
         (leaving_ == nullptr || !leaving_->load(std::memory_order_relaxed))) {
    virtualNs_ = std::max(virtualNs_, std::min(t, allowed));
    // The front end wakes its waits at each refresh; the bound only keeps a lost wake-up short.
    napUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(2), frontEnd);
    allowed = frontEnd->machineTimeAllowed(virtualNs_);
  }
  virtualNs_ = std::max(virtualNs_, t);
  origin_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(virtualNs_);
  return true;
}

int64_t Clock::wallDueNs(uint64_t t) const {
  const auto due = kind_ == ClockKind::machine && !paced_ ? std::chrono::steady_clock::now()
                                                          : origin_ + std::chrono::nanoseconds(t);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
}

void Clock::pause() {
  if ((kind_ == ClockKind::real || paced_) && !pausedAt_) {
    pausedAt_ = std::chrono::steady_clock::now();
  }
}

void Clock::resume() {
  if (!pausedAt_) return;
  origin_ += std::chrono::steady_clock::now() - *pausedAt_;
  pausedAt_.reset();
}

}  // namespace mode13::host
