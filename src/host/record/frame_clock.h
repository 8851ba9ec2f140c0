// Recording time: the machine's frame slots, each recorded frame's presentation time, and the
// time base that a recording stores so that players see the machine's rate.
#pragma once

#include <cstdint>

namespace mode13::host {

struct Rational {
  int num = 0;
  int den = 1;
};

// The machine presents at most one frame per slot of its pacing (--fps): 70 is the VGA refresh
// (the machine's retrace, 70.086 Hz), another N is N slots a second, and 0 leaves frames unpaced;
// their slots are then microseconds. A frame's slot is the one whose start is at or before it,
// as the machine counts them.
uint64_t frameSlotAt(uint32_t framesPerSecond, uint64_t clockNs);
uint64_t frameSlotStartNs(uint32_t framesPerSecond, uint64_t slot);

// When a frame is on the screen: the start of its slot when the machine paces frames (under the
// real clock a frame comes a little after its slot starts), its own time when it does not.
uint64_t presentationNs(uint32_t framesPerSecond, uint64_t clockNs);

// When the slot of a frame at this time ends: a frame stays on the screen at least until then, so
// a recording's last frame lasts at least that long however soon the run ends after it.
uint64_t slotEndNs(uint32_t framesPerSecond, uint64_t clockNs);

// A time in whole milliseconds, rounded to the nearest: the animated image formats (WebP, APNG)
// store each frame's time so, and browsers play them by it. Rounding each frame's own time rather
// than adding up rounded durations keeps every frame within half a millisecond: no drift.
uint64_t nearestMilliseconds(uint64_t ns);

// Browsers show an animation frame with a delay of 10 ms or less for 100 ms (Chromium does so for
// WebP and APNG as for GIF): a frame that comes sooner after the one held replaces it, keeping
// the held frame's time, so that runs paced faster than 90 Hz still play at their speed.
inline constexpr uint64_t kShortestAnimationDelayMs = 11;

// The length of one slot in a recording. A VGA frame is 800 x 449 clocks of 25.175 MHz, exactly
// 1796 / 125875 s: a recording of a retrace-paced run counts one of them per retrace, so players
// report the VGA's rate (the machine's 70.086 Hz retrace is 4 ppm faster). N per second is 1 / N.
Rational recordedSlotSeconds(uint32_t framesPerSecond);

// The rate an encoder is told to expect: the slot rate, or the VGA's for unpaced runs.
Rational nominalFrameRate(uint32_t framesPerSecond);

}  // namespace mode13::host
