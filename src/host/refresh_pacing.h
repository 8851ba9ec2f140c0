// Motion on a display that refreshes at its own rate: which presented frame each refresh shows,
// and, for smooth motion, how far the machine's time may go. Pure: refresh times come in, frame
// choices go out, so that the window and the page share it and tests can drive it with any
// refresh clock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "host/machine/time.h"

namespace mode13::host {

// How the VGA's 70.086 frames a second meet a display's refresh.
enum class Motion {
  trueSpeed,  // the machine keeps wall speed; each refresh shows the newest frame due by then
  smooth,     // each frame stays up the same whole number of refreshes; the machine's time
              // follows the refreshes, faster or slower than wall time
};

constexpr double vgaFrameHz = 70.086;
// Displays that report no rate (a virtual X server says 0 Hz) or an absurd one are taken to
// refresh at this rate.
constexpr double fallbackRefreshHz = 60;
constexpr double lowestRefreshHz = 24;
constexpr double highestRefreshHz = 500;

struct DisplayRate {
  double hz = fallbackRefreshHz;  // the rate paced against
  double reportedHz = 0;          // what the display said
  bool assumed = false;           // reportedHz was unusable: hz is the fallback
};
DisplayRate displayRate(double reportedHz);

// The motion that a choice gives on a display, for the program's frames at framesPerSecond (the
// retrace at 70; 0, no limit: the retrace too, each refresh showing the newest frame of its slot).
// Within 0.5 % of a whole multiple of the frame rate both choices are the same, and true speed is
// smooth.
struct MotionPlan {
  Motion motion = Motion::trueSpeed;  // as run
  uint32_t refreshesPerFrame = 1;     // smooth: how long each frame slot stays up
  double speed = 1;                   // machine seconds per wall second
  bool matched = false;               // the display is a whole multiple of the frame rate
  Cadence frames = retraceCadence;    // the frame slots that the refreshes step through
};
MotionPlan planMotion(Motion asked, double refreshHz, uint32_t framesPerSecond = displayRefreshFps);

// "display 60 Hz (reported 0 Hz; 60 Hz assumed) motion smooth, 1 refresh a frame, speed 0.856"
std::string describeMotion(const DisplayRate& rate, Motion asked, const MotionPlan& plan);

// The refresh clock as the program sees it: raw times at which refreshes were noticed (late by
// scheduling, early by a vsync that blocked less) in, a steady count and time out. A refresh
// far later than due counts the refreshes missed; small errors are followed slowly, so that
// jitter does not move the time used to choose frames.
struct RefreshClock {
  double periodNs = 1e9 / fallbackRefreshHz;
  bool started = false;
  uint64_t index = 0;  // of the last refresh
  double timeNs = 0;   // its steady time
};
struct Refresh {
  uint64_t index = 0;
  int64_t timeNs = 0;
  uint64_t missed = 0;  // refreshes that passed unseen before this one
};
Refresh nextRefresh(RefreshClock& clock, int64_t rawNs);

// A presented frame as the chooser knows it: its number, its clock time, and the wall time at
// which it fell due (the paced clock's or the real clock's).
struct FrameTimes {
  uint64_t number = 0;
  uint64_t clockNs = 0;
  int64_t wallDueNs = 0;
};

// Under true speed a frame is shown from the first refresh at least this long after it fell due:
// a frame that comes a little late (the machine's thread woke late) still keeps its place.
constexpr int64_t trueSpeedLatencyNs = 10'000'000;
// Under smooth motion the machine may run this many frame slots ahead of the refresh's; where the
// slots are longer than the retrace's (a low --fps), into the next slot and one retrace more, so
// that the next frame is ready however the threads wake, and the machine is not seconds ahead of
// what is shown.
constexpr uint64_t smoothLeadFrames = 2;
// Chooses the frame for each refresh among the frames presented so far.
class FrameChooser {
 public:
  void setPlan(const MotionPlan& plan) { plan_ = plan, anchored_ = false; }
  const MotionPlan& plan() const { return plan_; }

  // A frame was presented (in order), at the time the machine's clock has reached.
  void framePresented(const FrameTimes& frame);
  // The machine's clock has reached reachedNs (smooth: it waits there for the refreshes).
  void machineAt(uint64_t reachedNs) { reachedNs_ = reachedNs; }

  // The frame to show at this refresh: its number, 0 when none is due yet.
  uint64_t frameFor(const Refresh& refresh);
  // Smooth: how far the machine's time may go after the last refresh (0 before the first).
  uint64_t machineTimeAllowed() const { return allowedNs_; }

 private:
  uint64_t newestUpTo(int64_t wallNs) const;
  uint64_t newestInSlot(uint64_t slot) const;

  MotionPlan plan_;
  std::deque<FrameTimes> frames_;  // the recent ones, oldest first
  uint64_t reachedNs_ = 0;
  bool anchored_ = false;
  uint64_t anchorSlot_ = 0;  // smooth: the frame slot shown at anchorRefresh_
  uint64_t anchorRefresh_ = 0;
  uint64_t allowedNs_ = 0;  // until the first refresh, nothing
  uint64_t lastShown_ = 0;
};

}  // namespace mode13::host
