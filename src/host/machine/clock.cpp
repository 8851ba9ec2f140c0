// The real and the machine clock, and the real clock's naps.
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

}  // namespace mode13::host
