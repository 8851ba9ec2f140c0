// Machine time paced against wall time, and the browser's turns.
#include "host/page/page_pacing.h"

namespace mode13::host {

PaceStep paceMachineTime(PagePacer& pacer, uint64_t machineNs, uint64_t wallNs) {
  if (!pacer.anchored || machineNs < pacer.machineAnchorNs) {
    pacer.anchored = true;
    pacer.wallAnchorNs = wallNs;
    pacer.machineAnchorNs = machineNs;
    if (pacer.lastTurnNs == 0) pacer.lastTurnNs = wallNs;
  }
  const uint64_t due = pacer.wallAnchorNs + (machineNs - pacer.machineAnchorNs);
  if (due >= wallNs + shortestWaitNs) return {true, due - wallNs};
  if (wallNs > due + largestLagNs) {
    pacer.wallAnchorNs = wallNs;
    pacer.machineAnchorNs = machineNs;
  }
  return busyTurn(pacer, wallNs);
}

PaceStep busyTurn(PagePacer& pacer, uint64_t wallNs) {
  if (pacer.lastTurnNs == 0) pacer.lastTurnNs = wallNs;
  if (wallNs >= pacer.lastTurnNs + longestBusyNs) return {true, 0};
  return {};
}

void noteTurn(PagePacer& pacer, uint64_t wallNs) {
  pacer.lastTurnNs = wallNs;
}

}  // namespace mode13::host
