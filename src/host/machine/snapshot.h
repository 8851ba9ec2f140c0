// A snapshot of the whole machine: the core and every device as they stood, the address space
// page by page (the bytes of a page kept once, however many snapshots and addresses hold them),
// the program's module state, the door's place in the input log, and where the program's
// execution stood on its own stack, so that the run can go on from there to the same trace, byte
// for byte. Taken as the program hands in a frame, before the machine counts it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/machine/core.h"
#include "host/machine/program_stack/program_stack.h"

namespace mode13::host {

constexpr size_t snapshotPageBytes = 4096;

class PagePool;

// A page of memory as snapshots hold it; the pool counts it while some snapshot does.
struct SnapshotPage {
  explicit SnapshotPage(PagePool& pool);
  ~SnapshotPage();
  SnapshotPage(const SnapshotPage&) = delete;
  SnapshotPage& operator=(const SnapshotPage&) = delete;

  std::array<uint8_t, snapshotPageBytes> bytes;
  uint64_t hash = 0;
  PagePool& pool;
};
using PageRef = std::shared_ptr<const SnapshotPage>;

// The pages that snapshots hold. Memory that did not change since the snapshot before shares its
// pages; a page whose bytes another page has (the VGA window holds the frame buffer it was copied
// from, most memory is zeros) is that page.
class PagePool {
 public:
  // The pages of `bytes` bytes of memory; `like` is an image of the same memory, or null.
  std::vector<PageRef> keep(const uint8_t* memory, size_t bytes, const std::vector<PageRef>* like);
  static void putBack(const std::vector<PageRef>& pages, uint8_t* memory);
  // The bytes of the pages that some snapshot still holds.
  size_t bytesHeld() const { return pagesHeld_ * snapshotPageBytes; }

 private:
  friend struct SnapshotPage;
  PageRef find(const uint8_t* bytes, uint64_t hash);
  void forgetReleasedPages();

  std::unordered_multimap<uint64_t, std::weak_ptr<const SnapshotPage>> byHash_;
  size_t pagesHeld_ = 0;
};

struct MachineSnapshot {
  uint64_t frame = 0;      // frames presented before it: frame + 1 was being handed in
  uint64_t clockNs = 0;    // the clock time it was taken at
  size_t logPosition = 0;  // the inputs taken at the door before it
  CoreState core;
  PicState pic;
  PitState pit;
  KeyboardControllerState keyboard;
  BiosKeyboard::State biosKeyboard;
  VgaState vga;
  std::string writtenText;
  DosArena::State dos;
  PresentationState presentation;
  RunControl runControl{false};
  std::vector<PageRef> memory;
  std::vector<uint8_t> programState;
  ExecutionImage execution;

  // What it holds of its own, beside its pages (which it may share).
  size_t ownBytes() const;
};

}  // namespace mode13::host
