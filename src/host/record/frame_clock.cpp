// Recording time: the machine's frame slots, each recorded frame's presentation time, and the
// time base that a recording stores so that players see the machine's rate.
#include "host/record/frame_clock.h"

namespace mode13::host {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kNsPerMicrosecond = 1'000;
constexpr uint32_t kRetracePacing = 70;

// The machine's retrace: 70086 / 1000 per second, its k-th start at floor(k * 10^12 / 70086) ns.
constexpr uint64_t kRetraceNum = 70086;
constexpr uint64_t kRetraceDen = 1000;

// The VGA's frame: 800 x 449 dots of 25.175 MHz.
constexpr Rational kVgaFrameSeconds{1796, 125875};
constexpr Rational kVgaFrameRate{125875, 1796};

// a * b / c rounded down, without overflow while (a % c) * b fits in 64 bits.
constexpr uint64_t mulDiv(uint64_t a, uint64_t b, uint64_t c) {
  return (a / c) * b + (a % c) * b / c;
}

struct Cadence {
  uint64_t num = 1;  // slots per den seconds
  uint64_t den = 1;
  uint64_t start(uint64_t k) const { return mulDiv(k, kNsPerSecond * den, num); }
  uint64_t indexAt(uint64_t t) const {
    uint64_t k = mulDiv(t, num, kNsPerSecond * den);
    while (start(k + 1) <= t) ++k;
    while (k > 0 && start(k) > t) --k;
    return k;
  }
};

Cadence cadenceFor(uint32_t framesPerSecond) {
  if (framesPerSecond == kRetracePacing) return {kRetraceNum, kRetraceDen};
  return {framesPerSecond, 1};
}

}  // namespace

uint64_t frameSlotAt(uint32_t framesPerSecond, uint64_t clockNs) {
  if (framesPerSecond == 0) return clockNs / kNsPerMicrosecond;
  return cadenceFor(framesPerSecond).indexAt(clockNs);
}

uint64_t frameSlotStartNs(uint32_t framesPerSecond, uint64_t slot) {
  if (framesPerSecond == 0) return slot * kNsPerMicrosecond;
  return cadenceFor(framesPerSecond).start(slot);
}

uint64_t presentationNs(uint32_t framesPerSecond, uint64_t clockNs) {
  if (framesPerSecond == 0) return clockNs;
  return frameSlotStartNs(framesPerSecond, frameSlotAt(framesPerSecond, clockNs));
}

uint64_t slotEndNs(uint32_t framesPerSecond, uint64_t clockNs) {
  return frameSlotStartNs(framesPerSecond, frameSlotAt(framesPerSecond, clockNs) + 1);
}

uint64_t nearestMilliseconds(uint64_t ns) {
  return (ns + 500'000) / 1'000'000;
}

Rational recordedSlotSeconds(uint32_t framesPerSecond) {
  if (framesPerSecond == 0) return {1, 1'000'000};
  if (framesPerSecond == kRetracePacing) return kVgaFrameSeconds;
  return {1, static_cast<int>(framesPerSecond)};
}

Rational nominalFrameRate(uint32_t framesPerSecond) {
  if (framesPerSecond == 0 || framesPerSecond == kRetracePacing) return kVgaFrameRate;
  return {static_cast<int>(framesPerSecond), 1};
}

}  // namespace mode13::host
