// The frame each refresh shows, against simulated displays (60, 75, 120, 144, 165 Hz, a jittery
// one) and a simulated machine: true speed steps evenly, smooth shows every frame for the same
// number of refreshes, and a stall or a pause is not raced after.
#include "host/refresh_pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "host/machine/time.h"

namespace mode13::host {
namespace {

constexpr int64_t ms = 1'000'000;

// A small deterministic generator of offsets in [-range, range].
struct Offsets {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  int64_t next(int64_t range) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    if (range == 0) return 0;
    return static_cast<int64_t>((state >> 33) % static_cast<uint64_t>(2 * range + 1)) - range;
  }
};

struct Display {
  double hz = 60;
  int64_t jitterNs = 0;  // each refresh is noticed up to this much early or late
};

struct Machine {
  int64_t lateNs = 0;         // true speed: a frame comes up to this long after it fell due
  int stallFrom = -1;         // from this refresh on ...
  int stallRefreshes = 0;     // ... for this many, the machine does not get on
  bool stallIsPause = false;  // and says it stands still on purpose
};

// The frame shown at each refresh, and the refreshes that the refresh clock counted as missed.
struct Shown {
  std::vector<uint64_t> frames;
  uint64_t missed = 0;
};

// Frame k is presented at the clock time of frame slot k (the retrace's at 70 frames a second),
// due at that wall time (from 1 s on) under true speed; under smooth motion the machine presents
// every frame the refreshes allow, at once.
Shown run(Motion motion, const Display& display, const Machine& machine, int refreshes,
          uint32_t framesPerSecond = displayRefreshFps) {
  FrameChooser chooser;
  chooser.setPlan(planMotion(motion, display.hz, framesPerSecond));
  const bool smooth = chooser.plan().motion == Motion::smooth;
  const Cadence slots = frameCadence(framesPerSecond);
  RefreshClock clock;
  clock.periodNs = 1e9 / display.hz;
  Offsets offsets;
  constexpr int64_t startNs = 1000 * ms;
  uint64_t next = 1;  // the next frame to be presented
  int64_t nextArrival = startNs + static_cast<int64_t>(slots.start(next));
  uint64_t reached = 0;
  Shown shown;
  for (int r = 0; r < refreshes; ++r) {
    const auto ideal = startNs + static_cast<int64_t>(std::llround(r * 1e9 / display.hz));
    const int64_t raw = ideal + offsets.next(display.jitterNs);
    const bool stalled = machine.stallFrom >= 0 && r >= machine.stallFrom &&
                         r < machine.stallFrom + machine.stallRefreshes;
    if (!smooth && !stalled) {
      while (nextArrival <= raw) {
        const uint64_t clockNs = slots.start(next);
        chooser.framePresented({next, clockNs, startNs + static_cast<int64_t>(clockNs)});
        ++next;
        nextArrival = startNs + static_cast<int64_t>(slots.start(next)) +
                      std::abs(offsets.next(machine.lateNs));
      }
    }
    chooser.machineAt(reached);
    const Refresh refresh = nextRefresh(clock, raw);
    shown.missed += refresh.missed;
    shown.frames.push_back(chooser.frameFor(refresh));
    if (smooth && !stalled) {
      while (slots.start(next) <= chooser.machineTimeAllowed()) {
        reached = slots.start(next);
        chooser.framePresented({next, reached, 0});
        ++next;
      }
    }
  }
  return shown;
}

// How many refreshes advanced the picture by 0, 1, 2, ... frames, once the first frame is up.
std::map<uint64_t, int> steps(const std::vector<uint64_t>& frames) {
  std::map<uint64_t, int> histogram;
  for (size_t i = 1; i < frames.size(); ++i) {
    if (frames[i - 1] != 0) ++histogram[frames[i] - frames[i - 1]];
  }
  return histogram;
}

TEST(DisplayRate, AnUnusableRateIsReplacedByTheStatedFallback) {
  for (const double hz : {0.0, -60.0, 3.0, 1000.0, double{NAN}, double{INFINITY}}) {
    const DisplayRate rate = displayRate(hz);
    EXPECT_TRUE(rate.assumed) << hz;
    EXPECT_EQ(rate.hz, fallbackRefreshHz) << hz;
  }
  for (const double hz : {59.94, 60.0, 144.0, 240.0}) {
    EXPECT_FALSE(displayRate(hz).assumed) << hz;
    EXPECT_EQ(displayRate(hz).hz, hz);
  }
  EXPECT_EQ(describeMotion(displayRate(0), Motion::smooth, planMotion(Motion::smooth, 60)),
            "display 60.000 Hz (reported 0 Hz; 60 Hz assumed) motion smooth: 1 refresh a frame, "
            "speed 0.8561");
}

TEST(MotionPlan, SmoothShowsEachFrameForWholeRefreshesAndAMatchedDisplayIsSmoothEitherWay) {
  struct Case {
    double hz;
    Motion asked;
    Motion run;
    uint32_t refreshesPerFrame;
    double speed;
    uint32_t fps = displayRefreshFps;
  };
  const Case cases[] = {
      {60, Motion::smooth, Motion::smooth, 1, 60 / 70.086},
      {60, Motion::trueSpeed, Motion::trueSpeed, 1, 1},
      {75, Motion::smooth, Motion::smooth, 1, 75 / 70.086},
      {120, Motion::smooth, Motion::smooth, 2, 60 / 70.086},
      {144, Motion::smooth, Motion::smooth, 2, 72 / 70.086},  // 2.7 % fast
      {165, Motion::smooth, Motion::smooth, 2, 82.5 / 70.086},
      {140, Motion::trueSpeed, Motion::smooth, 2, 70 / 70.086},  // within 0.5 %: matched
      {70, Motion::trueSpeed, Motion::smooth, 1, 70 / 70.086},
      {71, Motion::trueSpeed, Motion::trueSpeed, 1, 1},  // 1.3 % off
      // --fps: its frame slots are what the refreshes step through.
      {60, Motion::smooth, Motion::smooth, 2, 1, 30},
      {60, Motion::trueSpeed, Motion::smooth, 6, 1, 10},  // a whole multiple: matched
      {60, Motion::smooth, Motion::smooth, 60, 1, 1},
      {60, Motion::smooth, Motion::smooth, 1, 60.0 / 50, 50},
      {60, Motion::smooth, Motion::smooth, 1, 60.0 / 69, 69},
      {144, Motion::smooth, Motion::smooth, 3, 48.0 / 50, 50},
      {60, Motion::smooth, Motion::smooth, 1, 60.0 / 140, 140},
      {60, Motion::smooth, Motion::smooth, 1, 60 / 70.086, 0},  // no limit: the retrace's slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, --fps " << c.fps);
    const MotionPlan plan = planMotion(c.asked, c.hz, c.fps);
    EXPECT_EQ(plan.motion, c.run);
    EXPECT_EQ(plan.refreshesPerFrame, c.refreshesPerFrame);
    EXPECT_NEAR(plan.speed, c.speed, 1e-9);
  }
}

// True speed at any rate: every step is the whole number of frames just below or above the
// frames per refresh (no repeat where the display is slower, never a triple step), over 600
// refreshes the steps add up to the frames that passed, and jitter of the refresh's wake-up or
// of the frame's arrival changes nothing.
TEST(FrameChooser, TrueSpeedStepsEvenlyAtEveryRateAndThroughJitter) {
  const Display displays[] = {{60, 0},  {75, 0},      {120, 0}, {144, 0},
                              {165, 0}, {60, 3 * ms}, {144, ms}};
  for (const Display& display : displays) {
    SCOPED_TRACE(testing::Message() << display.hz << " Hz, jitter " << display.jitterNs << " ns");
    const Shown shown = run(Motion::trueSpeed, display, Machine{4 * ms}, 660);
    const std::vector<uint64_t> last600(shown.frames.end() - 600, shown.frames.end());
    const double perRefresh = vgaFrameHz / display.hz;
    for (const auto& [step, count] : steps(last600)) {
      const auto frames = static_cast<double>(step);
      EXPECT_TRUE(frames == std::floor(perRefresh) || frames == std::ceil(perRefresh))
          << count << " steps of " << step;
    }
    EXPECT_NEAR(static_cast<double>(last600.back() - last600.front()), 599 * perRefresh, 2);
    EXPECT_EQ(shown.missed, 0u);
  }
  // At 60 Hz that is one double step in six refreshes.
  const Shown at60 = run(Motion::trueSpeed, {60, 3 * ms}, Machine{4 * ms}, 601);
  EXPECT_NEAR(steps(at60.frames)[2], 600 * (70.086 / 60 - 1), 2);
}

TEST(FrameChooser, SmoothShowsEveryFrameForTheSameNumberOfRefreshes) {
  const Display displays[] = {{60, 0},  {75, 0},      {120, 0},     {144, 0},
                              {165, 0}, {60, 3 * ms}, {140.172, ms}};
  for (const Display& display : displays) {
    SCOPED_TRACE(testing::Message() << display.hz << " Hz, jitter " << display.jitterNs << " ns");
    const uint32_t n = planMotion(Motion::smooth, display.hz).refreshesPerFrame;
    const Shown shown = run(Motion::smooth, display, Machine{}, 600);
    ASSERT_EQ(shown.frames.front(), 0u);  // nothing before the machine's first frame
    // Frame k is up for the n refreshes from k n on.
    for (size_t r = 1; r < shown.frames.size(); ++r) {
      ASSERT_EQ(shown.frames[r], r / n) << "refresh " << r;
    }
  }
  // On a matched display true speed is the same.
  EXPECT_EQ(run(Motion::trueSpeed, {140.172, ms}, Machine{}, 600).frames,
            run(Motion::smooth, {140.172, ms}, Machine{}, 600).frames);
  // Frames at a lower --fps are held for whole refreshes: each of its slots for the same number.
  for (const uint32_t fps : {1u, 10u, 30u, 50u, 69u}) {
    for (const Display& display : {Display{60, 3 * ms}, Display{144, ms}}) {
      SCOPED_TRACE(testing::Message() << "--fps " << fps << " at " << display.hz << " Hz");
      const uint32_t n = planMotion(Motion::smooth, display.hz, fps).refreshesPerFrame;
      const Shown shown = run(Motion::smooth, display, Machine{}, 300, fps);
      for (size_t r = 1; r < shown.frames.size(); ++r) {
        ASSERT_EQ(shown.frames[r], r / n) << "refresh " << r;
      }
    }
  }
}

// A machine that stands still (the host stalled it, or it is paused: the same to the refreshes)
// is waited for: afterwards
// the frames go on one per refresh from where it stood, none skipped.
TEST(FrameChooser, SmoothWaitsForAMachineThatStoodStill) {
  for (const int refreshes : {1, 3, 30}) {
    SCOPED_TRACE(testing::Message() << "standing still for " << refreshes << " refreshes");
    Machine machine;
    machine.stallFrom = 100;
    machine.stallRefreshes = refreshes;
    const Shown shown = run(Motion::smooth, {60, 0}, machine, 300);
    std::map<uint64_t, int> histogram = steps(shown.frames);
    EXPECT_EQ(histogram.rbegin()->first, 1u) << "a frame was skipped";
    EXPECT_LE(histogram[0], refreshes);  // only the stall itself repeats, if the lead ran out
    for (size_t r = 140; r < shown.frames.size(); ++r) {
      ASSERT_EQ(shown.frames[r], shown.frames[r - 1] + 1) << "refresh " << r;
    }
  }
}

// A step stands the machine still right after its frame, at the frame's time, asking nothing
// more: the refreshes still go on to that frame.
TEST(FrameChooser, SmoothShowsTheFrameThatTheMachineStandsStillAfter) {
  for (const uint32_t fps : {10u, 70u}) {
    SCOPED_TRACE(testing::Message() << "--fps " << fps);
    FrameChooser chooser;
    chooser.setPlan(planMotion(Motion::smooth, 60, fps));
    RefreshClock clock;
    clock.periodNs = 1e9 / 60;
    chooser.machineAt(ms);
    chooser.framePresented({1, 0, 0});
    int64_t now = 0;
    for (int r = 0; r < 3; ++r, now += 16'666'667) chooser.frameFor(nextRefresh(clock, now));
    chooser.framePresented({2, frameCadence(fps).start(1), 0});
    uint64_t shown = 0;
    for (int r = 0; r < 30; ++r, now += 16'666'667)
      shown = chooser.frameFor(nextRefresh(clock, now));
    EXPECT_EQ(shown, 2u);
  }
}

// Refreshes that go by unseen are counted, and the steady time takes up the new phase.
TEST(RefreshClock, CountsMissedRefreshesAndFollowsThePhaseSlowly) {
  RefreshClock clock;
  clock.periodNs = 1e9 / 60;
  EXPECT_EQ(nextRefresh(clock, 0).index, 0u);
  const Refresh late = nextRefresh(clock, 16'666'667 + 2 * ms);
  EXPECT_EQ(late.index, 1u);
  EXPECT_LT(std::abs(late.timeNs - 16'666'667), ms / 10);  // 2 ms of jitter barely moves it
  const Refresh afterStall = nextRefresh(clock, 5 * 16'666'667);
  EXPECT_EQ(afterStall.index, 5u);
  EXPECT_EQ(afterStall.missed, 3u);
}

}  // namespace
}  // namespace mode13::host
