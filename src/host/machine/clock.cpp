// The real and the machine clock, the real clock's naps and its standing still while paused.
#include "host/machine/clock.h"

#include <algorithm>
#include <thread>

namespace mode13::host {

Clock::Clock(ClockKind kind) : kind_(kind), origin_(std::chrono::steady_clock::now()) {}

void Clock::waitUntil(uint64_t t, FrontEnd* frontEnd) {
  if (kind_ == ClockKind::machine) {
    virtualNs_ = std::max(virtualNs_, t);
    return;
  }
  const auto until = origin_ + std::chrono::nanoseconds(t);
  if (frontEnd != nullptr) {
    frontEnd->pace(until);
  } else {
    std::this_thread::sleep_until(until);
  }
}

void Clock::pause() {
  if (kind_ == ClockKind::real && !pausedAt_) pausedAt_ = std::chrono::steady_clock::now();
}

void Clock::resume() {
  if (!pausedAt_) return;
  origin_ += std::chrono::steady_clock::now() - *pausedAt_;
  pausedAt_.reset();
}

}  // namespace mode13::host
