// The paced machine clock: its waits last until wall time reaches machine time, through the front
// end; a stall or a pause is not made up afterwards; unpaced, it never waits at all.
#include "host/machine/clock.h"

#include <gtest/gtest.h>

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
  EXPECT_GE(timeToWait(clock, 60 * ms, &frontEnd), 15ms) << "the machine raced to catch up";
}

TEST(PacedClock, TimeSpentPausedIsNotMadeUp) {
  SleepingFrontEnd frontEnd;
  Clock clock(ClockKind::machine, true);
  clock.waitUntil(10 * ms, &frontEnd);
  clock.pause();
  std::this_thread::sleep_for(60ms);  // shorter than a stall, so only the pause can explain it
  clock.resume();
  EXPECT_EQ(clock.now(), 10 * ms);
  EXPECT_GE(timeToWait(clock, 30 * ms, &frontEnd), 15ms) << "the paused time was made up";
}

}  // namespace
}  // namespace mode13::host
