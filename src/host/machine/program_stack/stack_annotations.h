// What a sanitizer must be told of the program's own stack: every switch between stacks (so that
// it knows which stack a frame is on), and the bytes of a stack read or written as a whole (a
// frame's poisoned red zones are not the program's accesses).
#pragma once

#include <cstddef>
#include <cstdint>

namespace mode13::host {

struct StackBounds {
  const void* bottom = nullptr;
  size_t size = 0;
};

// Around each switch: before it, the stack being switched to (`comingBack` false when the stack
// left behind will never be switched to again); after it, on the new stack, the bounds of the one
// left.
void beforeStackSwitch(void** saved, StackBounds to, bool comingBack);
StackBounds afterStackSwitch(void* saved);

// A stack's bytes that a snapshot keeps, copied out or back without the sanitizer's checks; once
// bytes are written back, the sanitizer forgets what it knew of the frames that were there.
void copyStackBytes(uint8_t* to, const uint8_t* from, size_t count);
void stackBytesReplaced(StackBounds stack);

}  // namespace mode13::host
