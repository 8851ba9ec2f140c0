// The snapshots a run keeps: where they are wanted, how they thin out with age and the budget.
#include "host/machine/snapshot_store.h"

#include <algorithm>
#include <iterator>

namespace mode13::host {

namespace {

// Gaps grow with age: a twentieth of the age, so that the snapshots of the last ten seconds stay
// dense and each older stretch of a run keeps about as many as the last.
constexpr uint64_t ageToGap = 20;

}  // namespace

bool SnapshotStore::wants(uint64_t frame, uint64_t clockNs) const {
  if (!enabled()) return false;
  const auto next = byFrame_.upper_bound(frame);
  if (next != byFrame_.end() && next->second->clockNs < clockNs + denseSnapshotSpacingNs) {
    return false;
  }
  if (next == byFrame_.begin()) return true;
  const MachineSnapshot& before = *std::prev(next)->second;
  if (before.frame == frame || clockNs < before.clockNs + denseSnapshotSpacingNs) return false;
  // Going back into older time, between two snapshots that thinning has left apart: one there
  // would be thinned away as soon as it is taken (thin's rule), so that a run through the gap
  // would take, and drop, one at every frame past the first half second.
  if (next == byFrame_.end()) return true;
  const uint64_t newest = byFrame_.rbegin()->second->clockNs;
  return next->second->clockNs - before.clockNs > gapAllowed(newest - clockNs);
}

MachineSnapshot& SnapshotStore::prepare(uint64_t frame, uint64_t clockNs) {
  auto& slot = byFrame_[frame];
  slot = std::make_unique<MachineSnapshot>();
  slot->frame = frame;
  slot->clockNs = clockNs;
  return *slot;
}

const MachineSnapshot* SnapshotStore::latestBefore(uint64_t frame) const {
  const auto at = byFrame_.lower_bound(frame);
  return at == byFrame_.begin() ? nullptr : std::prev(at)->second.get();
}

void SnapshotStore::dropFrom(uint64_t frame) {
  byFrame_.erase(byFrame_.lower_bound(frame), byFrame_.end());
}

void SnapshotStore::clear() {
  byFrame_.clear();
  thinning_ = 1;
}

uint64_t SnapshotStore::gapAllowed(uint64_t ageNs) const {
  return std::clamp(ageNs / ageToGap, denseSnapshotSpacingNs, widestSnapshotGapNs) * thinning_;
}

// A snapshot goes when the gap between its neighbours is one its age allows; the first (the
// program's start) and the newest always stay.
void SnapshotStore::thin() {
  if (byFrame_.size() < 3) return;
  const uint64_t newest = byFrame_.rbegin()->second->clockNs;
  auto before = byFrame_.begin();
  for (auto it = std::next(before); std::next(it) != byFrame_.end();) {
    const uint64_t gap = std::next(it)->second->clockNs - before->second->clockNs;
    if (gap <= gapAllowed(newest - it->second->clockNs)) {
      it = byFrame_.erase(it);
    } else {
      before = it++;
    }
  }
}

void SnapshotStore::settle() {
  thin();
  while (bytesHeld() > budget_ && byFrame_.size() > 2) {
    thinning_ *= 2;
    thin();
  }
}

size_t SnapshotStore::bytesHeld() {
  size_t bytes = pages_.bytesHeld();
  for (const auto& [frame, snapshot] : byFrame_) bytes += snapshot->ownBytes();
  return bytes;
}

std::vector<uint64_t> SnapshotStore::frames() const {
  std::vector<uint64_t> frames;
  for (const auto& [frame, snapshot] : byFrame_) frames.push_back(frame);
  return frames;
}

}  // namespace mode13::host
