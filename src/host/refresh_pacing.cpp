// The display's rate, the motion it allows, the steady refresh clock and the frame for each
// refresh.
#include "host/refresh_pacing.h"

#include <cmath>
#include <cstdio>

namespace mode13::host {

namespace {

// Phase errors of the refresh clock are followed at this share per refresh: jitter of a few
// milliseconds moves the steady time by a fraction of one, a drifting display is followed within
// a second or two.
constexpr double phaseGain = 0.02;

bool slowerThanRetrace(const Cadence& frames) {
  return frames.num * retraceCadence.den < retraceCadence.num * frames.den;
}

}  // namespace

DisplayRate displayRate(double reportedHz) {
  DisplayRate rate;
  rate.reportedHz = reportedHz;
  if (std::isfinite(reportedHz) && reportedHz >= lowestRefreshHz &&
      reportedHz <= highestRefreshHz) {
    rate.hz = reportedHz;
  } else {
    rate.assumed = true;
  }
  return rate;
}

MotionPlan planMotion(Motion asked, double refreshHz, uint32_t framesPerSecond) {
  MotionPlan plan;
  if (framesPerSecond != 0) plan.frames = frameCadence(framesPerSecond);
  const double frameHz =
      static_cast<double>(plan.frames.num) / static_cast<double>(plan.frames.den);
  const double multiple = std::max(1.0, std::round(refreshHz / frameHz));
  plan.refreshesPerFrame = static_cast<uint32_t>(multiple);
  const double shownHz = refreshHz / multiple;
  plan.matched = std::fabs(shownHz / frameHz - 1) <= 0.005;
  plan.motion = plan.matched ? Motion::smooth : asked;
  plan.speed = plan.motion == Motion::smooth ? shownHz / frameHz : 1.0;
  return plan;
}

std::string describeMotion(const DisplayRate& rate, Motion asked, const MotionPlan& plan) {
  char text[192];
  char reported[64] = "";
  if (rate.assumed) {
    std::snprintf(reported, sizeof reported, " (reported %g Hz; %g Hz assumed)", rate.reportedHz,
                  rate.hz);
  }
  const char* askedName = asked == Motion::smooth ? "smooth" : "true";
  if (plan.motion == Motion::smooth) {
    std::snprintf(text, sizeof text,
                  "display %.3f Hz%s motion %s%s: %u refresh%s a frame, speed %.4f", rate.hz,
                  reported, askedName, plan.matched ? " (matched)" : "", plan.refreshesPerFrame,
                  plan.refreshesPerFrame == 1 ? "" : "es", plan.speed);
  } else {
    std::snprintf(text, sizeof text, "display %.3f Hz%s motion true: newest frame due, speed 1",
                  rate.hz, reported);
  }
  return text;
}

Refresh nextRefresh(RefreshClock& clock, int64_t rawNs) {
  const auto raw = static_cast<double>(rawNs);
  Refresh refresh;
  if (!clock.started) {
    clock.started = true;
    clock.index = 0;
    clock.timeNs = raw;
  } else {
    const double due = clock.timeNs + clock.periodNs;
    const double error = raw - due;
    if (std::fabs(error) < clock.periodNs / 2) {
      clock.index += 1;
      clock.timeNs = due + error * phaseGain;
    } else if (error > 0) {
      // Refreshes went by unseen (the program's thread stalled): count them, take up the phase.
      const auto missed = static_cast<uint64_t>(std::floor(error / clock.periodNs + 0.5));
      refresh.missed = missed;
      clock.index += 1 + missed;
      clock.timeNs = raw;
    } else {
      // Far earlier than due: the display's timing changed (a new mode, another display).
      clock.index += 1;
      clock.timeNs = raw;
    }
  }
  refresh.index = clock.index;
  refresh.timeNs = static_cast<int64_t>(std::llround(clock.timeNs));
  return refresh;
}

void FrameChooser::framePresented(const FrameTimes& frame) {
  // The machine has reached the frame's time: a step that stands still right after it is shown.
  reachedNs_ = frame.clockNs;
  frames_.push_back(frame);
  while (frames_.size() > 16) frames_.pop_front();
}

uint64_t FrameChooser::newestUpTo(int64_t wallNs) const {
  uint64_t number = 0;
  for (const FrameTimes& frame : frames_) {
    if (frame.wallDueNs <= wallNs) number = frame.number;
  }
  return number;
}

uint64_t FrameChooser::newestInSlot(uint64_t slot) const {
  const uint64_t end = plan_.frames.start(slot + 1);
  uint64_t number = 0;
  for (const FrameTimes& frame : frames_) {
    if (frame.clockNs < end) number = frame.number;
  }
  return number;
}

uint64_t FrameChooser::frameFor(const Refresh& refresh) {
  uint64_t chosen = 0;
  if (plan_.motion == Motion::trueSpeed) {
    chosen = newestUpTo(refresh.timeNs - trueSpeedLatencyNs);
  } else {
    // A refresh never runs ahead of the machine: when it stands still (paused, stalled) the
    // refreshes take up from where it is instead of racing it on afterwards.
    const uint64_t reachedSlot = plan_.frames.indexAt(reachedNs_);
    uint64_t slot = reachedSlot;
    if (anchored_) slot = anchorSlot_ + (refresh.index - anchorRefresh_) / plan_.refreshesPerFrame;
    if (!anchored_ || slot > reachedSlot) {
      anchored_ = true;
      anchorSlot_ = slot = reachedSlot;
      anchorRefresh_ = refresh.index;
    }
    allowedNs_ = slowerThanRetrace(plan_.frames)
                     ? plan_.frames.start(slot + 1) + retraceCadence.start(1)
                     : plan_.frames.start(slot + smoothLeadFrames);
    chosen = newestInSlot(slot);
  }
  // Never back: a frame due earlier than the one shown (after the clock's origin moved) waits.
  if (chosen < lastShown_) chosen = lastShown_;
  lastShown_ = chosen;
  while (frames_.size() > 1 && frames_[1].number <= chosen) frames_.pop_front();
  return chosen;
}

}  // namespace mode13::host
