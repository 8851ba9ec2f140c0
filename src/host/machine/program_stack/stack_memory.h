// Memory for a stack of the machine's own: committed as it is touched, with a page below it that
// faults, so that an overflow stops the process instead of writing over the heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mode13::host {

struct StackMemory {
  uint8_t* bottom = nullptr;  // the lowest usable byte
  size_t size = 0;
};

// Nothing (bottom null) when the system refuses.
StackMemory allocateStack(size_t size);
void releaseStack(const StackMemory& stack);

}  // namespace mode13::host
