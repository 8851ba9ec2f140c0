// The real-mode address space: 1 MiB of bytes with the interrupt vector table at 0000:0000 and the
// BIOS data area at 0040:0000, and the DOS arena of conventional memory with its control blocks.
// Leaves out the A20 wrap at 1 MiB (the program never relies on it), expanded and extended
// memory, and DOS's freeing and resizing of blocks (the program never releases one).
#pragma once

#include <cstdint>
#include <vector>

#include "host/machine/trace.h"
#include "services/platform.h"

namespace mode13::host {

constexpr uint32_t linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

// Where the devices and services keep their state in the BIOS data area.
constexpr uint16_t biosDataSegment = 0x0040;
constexpr uint16_t keyboardFlagsOffset = 0x0017;
constexpr uint16_t typeAheadHeadOffset = 0x001A;
constexpr uint16_t typeAheadTailOffset = 0x001C;
constexpr uint16_t typeAheadStart = 0x001E;
constexpr uint16_t typeAheadEnd = 0x003E;
constexpr uint16_t videoModeOffset = 0x0049;
constexpr uint16_t textColumnsOffset = 0x004A;
constexpr uint16_t cursorPositionsOffset = 0x0050;  // eight pages of column, row
constexpr uint16_t crtcBaseOffset = 0x0063;
constexpr uint16_t tickCountOffset = 0x006C;
constexpr uint16_t midnightFlagOffset = 0x0070;
constexpr uint16_t textRowsOffset = 0x0084;

constexpr uint16_t vgaSegment = 0xA000;
constexpr uint16_t textSegment = 0xB800;

// The loaded program: its PSP owns every DOS block, and its interrupt handlers get addresses in
// its code segment, one 16-byte slot each, below the DOS arena.
constexpr uint16_t programPspSegment = 0x0280;
constexpr uint16_t programCodeSegment = 0x0300;
constexpr uint16_t handlerSlotBytes = 16;

constexpr uint32_t maxConventionalKb = 620;

class AddressSpace {
 public:
  AddressSpace();

  uint8_t* at(uint16_t segment, uint16_t offset) { return &bytes_[linear(segment, offset)]; }
  uint8_t* data() { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

  uint8_t& bda(uint16_t offset) { return *at(biosDataSegment, offset); }
  uint16_t bdaWord(uint16_t offset);
  void setBdaWord(uint16_t offset, uint16_t value);
  uint32_t bdaDword(uint16_t offset);
  void setBdaDword(uint16_t offset, uint32_t value);

  FarPointer readVector(uint8_t vector) {
    const uint8_t* entry = at(0, static_cast<uint16_t>(vector * 4));
    return FarPointer{static_cast<uint16_t>(entry[0] | entry[1] << 8),
                      static_cast<uint16_t>(entry[2] | entry[3] << 8)};
  }
  void writeVector(uint8_t vector, FarPointer pointer);

 private:
  std::vector<uint8_t> bytes_;
};

// DOS's memory: blocks handed out in order from the bottom of the arena, each behind one
// paragraph of bookkeeping (its memory control block), up to the top of conventional memory.
class DosArena {
 public:
  DosArena(AddressSpace& memory, Trace& trace) : memory_(memory), trace_(trace) {}

  // Sets the arena's size (at most maxConventionalKb) and frees every block.
  void format(uint32_t freeKb);
  // Function 48h: the segment of a new block, or 0 when DOS refuses. Traced.
  uint16_t allocate(uint16_t paragraphs);
  // Every block back to DOS, as at termination.
  void reclaim();

  // What it holds, as a snapshot keeps it (its control blocks are in memory).
  struct State {
    uint16_t firstSegment = 0;  // the first memory control block
    uint16_t nextSegment = 0;   // where the next block's control block goes
  };
  const State& state() const { return state_; }
  void restore(const State& state) { state_ = state; }

 private:
  void writeControlBlock(uint16_t segment, uint8_t kind, uint16_t owner, uint16_t paragraphs);

  AddressSpace& memory_;
  Trace& trace_;
  State state_;
};

}  // namespace mode13::host
