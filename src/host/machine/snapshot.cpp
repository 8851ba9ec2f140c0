// Taking a snapshot of the machine and putting one back, and the pool of pages they hold.
#include "host/machine/snapshot.h"

#include <cstring>
#include <iterator>

#include "host/machine/history.h"
#include "host/machine/snapshot_store.h"

namespace mode13::host {

namespace {

// FNV-1a over the page's 64-bit words: pages are compared whole when their hashes match, so the
// hash only has to tell most pages apart quickly.
uint64_t pageHash(const uint8_t* bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < snapshotPageBytes; i += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + i, sizeof word);
    hash = (hash ^ word) * 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

SnapshotPage::SnapshotPage(PagePool& owner) : pool(owner) {
  ++pool.pagesHeld_;
}

SnapshotPage::~SnapshotPage() {
  --pool.pagesHeld_;
}

// The pool's index keeps pages that no snapshot holds any more until it has about as many of
// them as held ones.
void PagePool::forgetReleasedPages() {
  if (byHash_.size() < 2 * pagesHeld_ + 256) return;
  std::erase_if(byHash_, [](const auto& entry) { return entry.second.expired(); });
}

PageRef PagePool::find(const uint8_t* bytes, uint64_t hash) {
  const auto [first, last] = byHash_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    PageRef page = it->second.lock();
    if (page && std::memcmp(page->bytes.data(), bytes, snapshotPageBytes) == 0) return page;
  }
  forgetReleasedPages();
  auto page = std::make_shared<SnapshotPage>(*this);
  std::memcpy(page->bytes.data(), bytes, snapshotPageBytes);
  page->hash = hash;
  byHash_.emplace(hash, page);
  return page;
}

std::vector<PageRef> PagePool::keep(const uint8_t* memory, size_t bytes,
                                    const std::vector<PageRef>* like) {
  std::vector<PageRef> pages(bytes / snapshotPageBytes);
  for (size_t i = 0; i < pages.size(); ++i) {
    const uint8_t* at = memory + i * snapshotPageBytes;
    if (like != nullptr && i < like->size() &&
        std::memcmp((*like)[i]->bytes.data(), at, snapshotPageBytes) == 0) {
      pages[i] = (*like)[i];
    } else {
      pages[i] = find(at, pageHash(at));
    }
  }
  return pages;
}

void PagePool::putBack(const std::vector<PageRef>& pages, uint8_t* memory) {
  for (size_t i = 0; i < pages.size(); ++i) {
    std::memcpy(memory + i * snapshotPageBytes, pages[i]->bytes.data(), snapshotPageBytes);
  }
}

size_t MachineSnapshot::ownBytes() const {
  size_t bytes = sizeof *this + execution.bytes.capacity() + programState.capacity() +
                 memory.capacity() * sizeof(PageRef) + writtenText.capacity() +
                 core.programHandlers_.capacity() * sizeof(InterruptHandler);
  // A map node holds its value and three links and a colour.
  constexpr size_t nodeBytes = 4 * sizeof(void*);
  bytes += keyboard.queue_.size() * (nodeBytes + 16);
  for (const auto& [afterFrame, waiting] : keyboard.afterFrame_) {
    bytes += nodeBytes + sizeof waiting + waiting.bytes.capacity();
  }
  return bytes;
}

// The execution is captured last, where the machine stands; a restore comes back out of that
// capture with the machine's state put back already, and goes on with the frame as it was.
void Machine::Impl::keepSnapshot() {
  SnapshotStore& store = history.snapshots;
  const uint64_t frame = progress.framesPresented;
  const uint64_t now = clock.now();
  if (!history.programStateKnown || !history.stack.running() || !store.wants(frame, now)) return;
  MachineSnapshot& snapshot = store.prepare(frame, now);
  // Running again after a step back, the inputs still to hand in are in the history already.
  snapshot.logPosition = history.taken.size() - (logReplayed ? 0 : replay.size());
  snapshot.core = *this;
  snapshot.pic = pic.state();
  snapshot.pit = pit.state();
  snapshot.keyboard = keyboard.state();
  snapshot.biosKeyboard = biosKeyboard.state();
  snapshot.vga = vga.state();
  snapshot.writtenText = video.state();
  snapshot.dos = dos.state();
  snapshot.presentation = presentation.state();
  snapshot.runControl = runControl;
  const MachineSnapshot* before = store.latestBefore(frame);
  snapshot.memory =
      store.pages().keep(memory.data(), memory.size(), before ? &before->memory : nullptr);
  for (const ProgramStateBlock& block : history.programState) {
    const auto* bytes = static_cast<const uint8_t*>(block.bytes);
    snapshot.programState.insert(snapshot.programState.end(), bytes, bytes + block.size);
  }
  if (history.stack.capture(snapshot.execution)) return;
  // A stack that could not be kept (in the page, deeper than its room) leaves no snapshot.
  if (snapshot.execution.bytes.empty()) {
    store.drop(frame);
    return;
  }
  store.settle();
}

void Machine::Impl::restoreSnapshot(const MachineSnapshot& snapshot) {
  static_cast<CoreState&>(*this) = snapshot.core;
  pic.restore(snapshot.pic);
  pit.restore(snapshot.pit);
  keyboard.restore(snapshot.keyboard);
  biosKeyboard.restore(snapshot.biosKeyboard);
  vga.restore(snapshot.vga);
  video.restore(snapshot.writtenText);
  dos.restore(snapshot.dos);
  presentation.restore(snapshot.presentation);
  runControl = snapshot.runControl;
  clock.restoreTime(snapshot.clockNs);
  PagePool::putBack(snapshot.memory, memory.data());
  const uint8_t* bytes = snapshot.programState.data();
  for (const ProgramStateBlock& block : history.programState) {
    std::memcpy(block.bytes, bytes, block.size);
    bytes += block.size;
  }
}

}  // namespace mode13::host
