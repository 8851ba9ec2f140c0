// When a page front end gives the browser its turn: under the machine clock, machine time is
// paced against wall time so that the run plays at its true speed; under either clock the browser
// gets a turn at least every few milliseconds of work.
#pragma once

#include <cstdint>

namespace mode13::host {

// The browser gets a turn at least this often, however busy the program is.
constexpr uint64_t longestBusyNs = 8'000'000;
// Machine time this far behind wall time (a slow computer, a pause) is let go rather than caught
// up: the run goes on at true speed from where it is.
constexpr uint64_t largestLagNs = 100'000'000;
// No wait is shorter. Under the machine clock, shorter ones are left to add up; the real clock's
// naps are stretched to it. The machine asks to nap until its next timer tick, over a thousand
// times a second at the wave's rate, and every nap costs the browser a timer and the program a
// resume; ticks that fall due during a longer nap come in together after it, as the machine
// delivers ticks that came late. Browsers stretch nested timers to 4 ms as well.
constexpr uint64_t shortestWaitNs = 4'000'000;

struct PagePacer {
  bool anchored = false;
  uint64_t wallAnchorNs = 0;  // wall time at which machine time stood at machineAnchorNs
  uint64_t machineAnchorNs = 0;
  uint64_t lastTurnNs = 0;  // wall time of the browser's last turn
};

// How long to give the browser now: nothing (keep running), a turn (0) or a wait.
struct PaceStep {
  bool yield = false;
  uint64_t waitNs = 0;
};

// Under the machine clock, at machine time machineNs and wall time wallNs.
PaceStep paceMachineTime(PagePacer& pacer, uint64_t machineNs, uint64_t wallNs);

// Under the real clock, whose own naps pace it: only the turn that a busy stretch owes.
PaceStep busyTurn(PagePacer& pacer, uint64_t wallNs);

// The browser had its turn (any wait) ending at wallNs.
void noteTurn(PagePacer& pacer, uint64_t wallNs);

}  // namespace mode13::host
