// The one primitive under the program's own stack: a switch from one stack to another, each side
// keeping its callee-saved registers (and, on Windows, the thread's stack bounds) on its own stack
// as it leaves, so that a stack that is not running is wholly its bytes and where its top is.
#pragma once

namespace mode13::host {

extern "C" {

// Saves the running side's registers on its stack, stores its stack pointer in *saveSp and goes
// on where loadSp was saved (or prepared): the call returns when something switches back.
void mode13_switch_stack(void** saveSp, void* loadSp);

// Prepares the stack [bottom, top) so that the first switch to the returned stack pointer calls
// entry(argument) there; entry must never return (it switches away for good).
void* mode13_prepare_stack(void* bottom, void* top, void (*entry)(void*), void* argument);

}  // extern "C"

}  // namespace mode13::host
