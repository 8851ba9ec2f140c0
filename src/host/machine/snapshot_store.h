// Which snapshots of a run the machine keeps: one as the program hands in its first frame, then
// one every half second of clock time, thinned out as they age (the gap that may be left grows
// with age, up to ten seconds) and within a budget of bytes, for which older ones are thinned
// further. Going back to a frame restores the newest snapshot before it and runs on from there,
// which costs at most the gap's frames run headless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "host/machine/snapshot.h"

namespace mode13::host {

// The spacing of recent snapshots, and the widest gap that thinning leaves.
constexpr uint64_t denseSnapshotSpacingNs = 500'000'000;
constexpr uint64_t widestSnapshotGapNs = 10'000'000'000;
// What a run that can go back keeps at most.
constexpr size_t defaultSnapshotBudgetBytes = 128u << 20;

class SnapshotStore {
 public:
  explicit SnapshotStore(size_t budgetBytes) : budget_(budgetBytes) {}

  bool enabled() const { return budget_ != 0; }
  // Whether the run should be kept where it stands: frame + 1 being handed in at clockNs.
  bool wants(uint64_t frame, uint64_t clockNs) const;
  // A new snapshot there, for the caller to fill; settle() once it is whole.
  MachineSnapshot& prepare(uint64_t frame, uint64_t clockNs);
  // Thins the store and keeps it within the budget.
  void settle();

  // The newest snapshot of a frame before `frame` (the one to go back to, and the one a new
  // snapshot there shares its pages with), or null.
  const MachineSnapshot* latestBefore(uint64_t frame) const;
  // The run forked after frame - 1: the snapshots from `frame` on are of a run that is no more.
  void dropFrom(uint64_t frame);
  void drop(uint64_t frame) { byFrame_.erase(frame); }
  void clear();

  PagePool& pages() { return pages_; }
  size_t bytesHeld();
  std::vector<uint64_t> frames() const;

 private:
  // The widest gap that may be left around a snapshot this old, with the budget's factor.
  uint64_t gapAllowed(uint64_t ageNs) const;
  void thin();

  size_t budget_;
  uint64_t thinning_ = 1;  // how much wider than by age alone the gaps are, to keep to the budget
  PagePool pages_;         // before the snapshots, which release their pages into it as they go
  std::map<uint64_t, std::unique_ptr<MachineSnapshot>> byFrame_;
};

}  // namespace mode13::host
