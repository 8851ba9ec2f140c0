// Time on the machine: nanoseconds since program start, and the steady cadences (the retrace,
// the frame slots) that the devices count in.
#pragma once

#include <cstdint>

namespace mode13::host {

constexpr uint64_t nsPerSecond = 1'000'000'000;
constexpr uint64_t never = UINT64_MAX;

// a * b / c rounded down, without overflow as long as (a % c) * b fits in 64 bits.
constexpr uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t c) {
  return (a / c) * b + (a % c) * b / c;
}

// A steady succession of instants at num / den per second, the first at time 0.
struct Cadence {
  uint64_t num = 1;
  uint64_t den = 1;
  constexpr uint64_t start(uint64_t k) const { return mulDiv(k, nsPerSecond * den, num); }
  constexpr uint64_t indexAt(uint64_t t) const {
    uint64_t k = mulDiv(t, num, nsPerSecond * den);
    while (start(k + 1) <= t) ++k;
    while (k > 0 && start(k) > t) --k;
    return k;
  }
};

// Mode 13h scans 449 lines per frame at 70.086 Hz; the vertical retrace pulse takes two of them.
constexpr Cadence retraceCadence{70086, 1000};
constexpr uint64_t retracePulseNs = mulDiv(2, nsPerSecond * 1000, 70086 * 449ull);
constexpr uint32_t displayRefreshFps = 70;

// The slots of presented frames at framesPerSecond (above 0): the retrace itself at the default.
constexpr Cadence frameCadence(uint32_t framesPerSecond) {
  return framesPerSecond == displayRefreshFps ? retraceCadence : Cadence{framesPerSecond, 1};
}

}  // namespace mode13::host
