// The machine's clocks: wall time for people watching, or deterministic virtual time for tests
// and recordings, which a live front end paces to wall speed. Models no drift and no clock of the
// PC's own (the BIOS count is a device's).
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "host/front_end.h"
#include "host/machine.h"

namespace mode13::host {

// A paced machine clock that finds itself this far behind wall time has been stalled (the host
// was busy, the process stopped): it takes up from where it stood instead of racing to catch
// up. Shorter lags (a late wake-up, a slow frame) are made up, so the long-run rate stays exact.
constexpr uint64_t pacedLagLimitNs = 100'000'000;

class Clock {
 public:
  // paced: under the machine clock, every wait also lasts until wall time reaches machine time,
  // so that a person sees the run at its true speed while it stays the same run as headless.
  // leaving: set once the run is asked to end (a signal, a closed window); from then on no wait
  // is held by a front end's refreshes.
  explicit Clock(ClockKind kind, bool paced = false, const std::atomic<bool>* leaving = nullptr);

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

  // Waits until t: the machine clock jumps there (and, paced, waits for wall time to catch up);
  // the real clock naps. Naps go through the front end, which may sleep or yield to its event
  // loop (none: sleep). Every busy-wait ends here, so the unpaced machine clock's jump is inline.
  void waitUntil(uint64_t t, FrontEnd* frontEnd) {
    if (kind_ == ClockKind::machine && !paced_) {
      virtualNs_ = std::max(virtualNs_, t);
      return;
    }
    waitInWallTime(t, frontEnd);
  }

  // While the machine is paused its clock stands still: the wall origin moves on by the time
  // spent paused, so nothing falls due all at once on resuming. The unpaced machine clock only
  // moves when time is charged, so it needs neither.
  void pause();
  void resume();

  // The machine clock's time as a snapshot kept it, running (not paused); what paces it to wall
  // time is set anew by setPaced.
  void restoreTime(uint64_t ns) {
    virtualNs_ = ns;
    pausedAt_.reset();
  }

  ClockKind kind() const { return kind_; }
  bool paced() const { return paced_; }
  // A run that runs on to where it went back to goes unpaced; once there, wall pacing takes up from
  // where the machine's time stands.
  void setPaced(bool paced) {
    paced_ = paced && kind_ == ClockKind::machine;
    origin_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(virtualNs_);
  }
  // The wall time (steady clock nanoseconds) at which clock time t falls due; unpaced machine
  // clock: now.
  int64_t wallDueNs(uint64_t t) const;

 private:
  void waitInWallTime(uint64_t t, FrontEnd* frontEnd);
  void napUntil(std::chrono::steady_clock::time_point until, FrontEnd* frontEnd);
  bool waitForFrontEnd(uint64_t t, FrontEnd* frontEnd);

  ClockKind kind_;
  bool paced_;
  const std::atomic<bool>* leaving_;
  // Real clock: the wall time of clock time 0. Paced machine clock: the wall time at which
  // machine time 0 would have been due, moved on by pauses and stalls.
  std::chrono::steady_clock::time_point origin_;
  std::optional<std::chrono::steady_clock::time_point> pausedAt_;
  uint64_t virtualNs_ = 0;
};

}  // namespace mode13::host
