// The paced machine clock: its waits last until wall time reaches machine time, through the front
// end, or as long as the refreshes of a front end that drives its time say; a stall or a pause is
// not made up afterwards; unpaced, it never waits at all.
#include "host/machine/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace mode13::host {
namespace {

using namespace std::chrono_literals;
using WallClock = std::chrono::steady_clock;

constexpr uint64_t ms = 1'000'000;

struct SleepingFrontEnd : FrontEnd {
  void show(const VideoPicture&) override {}
  void collectInput(FrontEndInput&) override {}
  void pace(WallClock::time_point until) override {
    ++paces;
    std::this_thread::sleep_until(until);
  }
  int paces = 0;
};

// How long a wait for machine time t took in wall time.
WallClock::duration timeToWait(Clock& clock, uint64_t t, FrontEnd* frontEnd) {
  const auto before = WallClock::now();
  clock.waitUntil(t, frontEnd);
  return WallClock::now() - before;
}

TEST(PacedClock, WaitsThroughTheFrontEndUntilWallTimeReachesMachineTime) {
  SleepingFrontEnd frontEnd;
  const auto start = WallClock::now();
  Clock paced(ClockKind::machine, true);
  paced.waitUntil(50 * ms, &frontEnd);
  EXPECT_GE(WallClock::now() - start, 50ms);
  EXPECT_GE(frontEnd.paces, 1);
  EXPECT_EQ(paced.now(), 50 * ms);
  // Time charged by points of contact is waited for at the next wait, however short it is.
  paced.spend(30 * ms);
  paced.waitUntil(0, &frontEnd);
  EXPECT_GE(WallClock::now() - start, 80ms);
  EXPECT_EQ(paced.now(), 80 * ms);

  SleepingFrontEnd unused;
  Clock unpaced(ClockKind::machine);
  EXPECT_LT(timeToWait(unpaced, 10'000 * ms, &unused), 1s);
  EXPECT_EQ(unused.paces, 0);
  EXPECT_EQ(unpaced.now(), 10'000 * ms);
}

// After a stall the machine takes up where it stood: what follows keeps its spacing instead of
// coming all at once.
TEST(PacedClock, AStallIsNotMadeUp) {
  SleepingFrontEnd frontEnd;
  Clock clock(ClockKind::machine, true);
  clock.waitUntil(20 * ms, &frontEnd);
  std::this_thread::sleep_for(std::chrono::nanoseconds(3 * pacedLagLimitNs));  // the stall
  clock.waitUntil(40 * ms, &frontEnd);  // the wait that finds the stall
  // 60 ms on from where it stood; at most a few of them go by on a loaded machine meanwhile.
  EXPECT_GE(timeToWait(clock, 100 * ms, &frontEnd), 15ms) << "the machine raced to catch up";
}

TEST(PacedClock, TimeSpentPausedIsNotMadeUp) {
  SleepingFrontEnd frontEnd;
  Clock clock(ClockKind::machine, true);
  clock.waitUntil(10 * ms, &frontEnd);
  clock.pause();
  std::this_thread::sleep_for(60ms);  // shorter than a stall, so only the pause can explain it
  clock.resume();
  EXPECT_EQ(clock.now(), 10 * ms);
  // 50 ms on from where it paused, less whatever the first wait woke late on a loaded machine.
  EXPECT_GE(timeToWait(clock, 60 * ms, &frontEnd), 15ms) << "the paused time was made up";
}

// A display whose refreshes drive the machine's time, as smooth motion's do: each refresh (a
// pace) lets the machine on by a slot, but never more than two slots past where it stands. One that
// stops refreshing lets it on no more. A wait that still goes on after many refreshes is given
// up on (everything allowed), so that a test that would hang fails instead.
struct DrivingFrontEnd : FrontEnd {
  static constexpr uint64_t slotNs = 14 * ms;
  void show(const VideoPicture&) override {}
  void collectInput(FrontEndInput&) override {}
  void pace(WallClock::time_point) override {
    std::this_thread::sleep_for(1ms);
    if (refreshing) ++refreshes;
    if (++paces > 2000) starved = true;
  }
  uint64_t machineTimeAllowed(uint64_t reachedNs) override {
    if (starved) return UINT64_MAX - 1;
    return std::min((reachedNs / slotNs + 2) * slotNs, refreshes * slotNs);
  }
  bool refreshing = true;
  uint64_t refreshes = 0;
  int paces = 0;
  bool starved = false;
};

// A wait longer than the refreshes let the machine run ahead (a frame slot of a low --fps) is
// waited out as the refreshes come, its time following them.
TEST(PacedClock, AWaitLongerThanTheRefreshesLeadFollowsThem) {
  DrivingFrontEnd display;
  Clock clock(ClockKind::machine, true);
  clock.waitUntil(10 * DrivingFrontEnd::slotNs + 5 * ms, &display);
  EXPECT_FALSE(display.starved) << "the wait outlasted " << display.paces << " refreshes";
  EXPECT_EQ(clock.now(), 10 * DrivingFrontEnd::slotNs + 5 * ms);
  EXPECT_LE(display.refreshes, 12u);
}

// A run that was asked to end waits for no display: one that stopped refreshing would hold it for
// ever, and a signal could not end it.
TEST(PacedClock, ARunAskedToEndWaitsForNoDisplay) {
  DrivingFrontEnd display;
  display.refreshing = false;
  std::atomic<bool> leaving{false};
  Clock clock(ClockKind::machine, true, &leaving);
  std::thread signal([&] {
    std::this_thread::sleep_for(20ms);
    leaving.store(true);
  });
  clock.waitUntil(3 * DrivingFrontEnd::slotNs, &display);
  signal.join();
  EXPECT_FALSE(display.starved) << "the wait went on after the run was asked to end";
  EXPECT_EQ(clock.now(), 3 * DrivingFrontEnd::slotNs);
}

}  // namespace
}  // namespace mode13::host
