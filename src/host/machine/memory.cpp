// The address space, the vector table and the DOS arena.
#include "host/machine/memory.h"

#include <algorithm>
#include <cstdio>

namespace mode13::host {

namespace {

// 1 MiB, plus the 64 KiB that a pointer near FFFF:0000 may still reach.
constexpr size_t memoryBytes = 0x100000 + 0x10000;

// The DOS arena ends at the top of conventional memory.
constexpr uint16_t conventionalTopSegment = 0xA000;
constexpr uint8_t controlBlockMore = 'M';
constexpr uint8_t controlBlockLast = 'Z';

}  // namespace

AddressSpace::AddressSpace() : bytes_(memoryBytes, 0) {}

uint16_t AddressSpace::bdaWord(uint16_t offset) {
  return static_cast<uint16_t>(bda(offset) | bda(static_cast<uint16_t>(offset + 1)) << 8);
}

void AddressSpace::setBdaWord(uint16_t offset, uint16_t value) {
  bda(offset) = static_cast<uint8_t>(value);
  bda(static_cast<uint16_t>(offset + 1)) = static_cast<uint8_t>(value >> 8);
}

uint32_t AddressSpace::bdaDword(uint16_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{bda(static_cast<uint16_t>(offset + i))} << (8 * i);
  return value;
}

void AddressSpace::setBdaDword(uint16_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bda(static_cast<uint16_t>(offset + i)) = static_cast<uint8_t>(value >> (8 * i));
}

void AddressSpace::writeVector(uint8_t vector, FarPointer pointer) {
  uint8_t* entry = at(0, static_cast<uint16_t>(vector * 4));
  entry[0] = static_cast<uint8_t>(pointer.offset);
  entry[1] = static_cast<uint8_t>(pointer.offset >> 8);
  entry[2] = static_cast<uint8_t>(pointer.segment);
  entry[3] = static_cast<uint8_t>(pointer.segment >> 8);
}

void DosArena::writeControlBlock(uint16_t segment, uint8_t kind, uint16_t owner,
                                 uint16_t paragraphs) {
  uint8_t* block = memory_.at(segment, 0);
  block[0] = kind;
  block[1] = static_cast<uint8_t>(owner);
  block[2] = static_cast<uint8_t>(owner >> 8);
  block[3] = static_cast<uint8_t>(paragraphs);
  block[4] = static_cast<uint8_t>(paragraphs >> 8);
}

void DosArena::format(uint32_t freeKb) {
  const uint32_t kb = std::min(freeKb, maxConventionalKb);
  state_.firstSegment = static_cast<uint16_t>(conventionalTopSegment - kb * 64);
  reclaim();
}

void DosArena::reclaim() {
  state_.nextSegment = state_.firstSegment;
  if (state_.firstSegment < conventionalTopSegment) {
    writeControlBlock(state_.firstSegment, controlBlockLast, 0,
                      static_cast<uint16_t>(conventionalTopSegment - state_.firstSegment - 1));
  }
}

uint16_t DosArena::allocate(uint16_t paragraphs) {
  const uint32_t needed = uint32_t{paragraphs} + 1;
  const uint32_t free = conventionalTopSegment - state_.nextSegment;
  char text[64];
  if (needed > free) {
    std::snprintf(text, sizeof text, "alloc %u refused", paragraphs);
    trace_.event(text);
    return 0;
  }
  const uint16_t controlBlock = state_.nextSegment;
  const bool last = needed == free;
  writeControlBlock(controlBlock, last ? controlBlockLast : controlBlockMore, programPspSegment,
                    paragraphs);
  state_.nextSegment = static_cast<uint16_t>(state_.nextSegment + needed);
  if (!last) {
    writeControlBlock(state_.nextSegment, controlBlockLast, 0,
                      static_cast<uint16_t>(conventionalTopSegment - state_.nextSegment - 1));
  }
  const auto segment = static_cast<uint16_t>(controlBlock + 1);
  std::snprintf(text, sizeof text, "alloc %u ok %04X", paragraphs, segment);
  trace_.event(text);
  return segment;
}

}  // namespace mode13::host
