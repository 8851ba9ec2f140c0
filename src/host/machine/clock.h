// The machine's clocks: wall time for people watching, or deterministic virtual time for tests
// and recordings. Models no drift and no clock of the PC's own (the BIOS count is a device's).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "host/front_end.h"
#include "host/machine.h"

namespace mode13::host {

class Clock {
 public:
  explicit Clock(ClockKind kind);

  // Nanoseconds since the clock started. Asked at every point of contact, so kept inline.
  uint64_t now() const {
    if (kind_ == ClockKind::machine) return virtualNs_;
    const auto elapsed = pausedAt_.value_or(std::chrono::steady_clock::now()) - origin_;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  }

  // Time that passes by itself on the real clock and is charged explicitly on the machine clock.
  void spend(uint64_t ns) {
    if (kind_ == ClockKind::machine) virtualNs_ += ns;
  }

  // Waits until t: the machine clock jumps there; the real clock naps through the front end,
  // which may sleep or yield to its event loop (none: sleep).
  void waitUntil(uint64_t t, FrontEnd* frontEnd);

  // While the machine is paused its clock stands still: the real clock's origin moves on by the
  // time spent paused, so nothing falls due all at once on resuming. The machine clock only moves
  // when time is charged, so it needs neither.
  void pause();
  void resume();

  ClockKind kind() const { return kind_; }

 private:
  ClockKind kind_;
  std::chrono::steady_clock::time_point origin_;
  std::optional<std::chrono::steady_clock::time_point> pausedAt_;
  uint64_t virtualNs_ = 0;
};

}  // namespace mode13::host
