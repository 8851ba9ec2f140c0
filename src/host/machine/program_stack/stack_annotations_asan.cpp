// A build with AddressSanitizer: it is told of every switch between stacks, a stack's bytes are
// copied past its checks (the frames' red zones are poisoned), and a stack whose bytes were
// written back is unpoisoned whole, as the frames now there never poisoned anything.
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>

#include "host/machine/program_stack/stack_annotations.h"

namespace mode13::host {

void beforeStackSwitch(void** saved, StackBounds to, bool comingBack) {
  __sanitizer_start_switch_fiber(comingBack ? saved : nullptr, to.bottom, to.size);
}

StackBounds afterStackSwitch(void* saved) {
  StackBounds left;
  __sanitizer_finish_switch_fiber(saved, &left.bottom, &left.size);
  return left;
}

// Word by word through volatile pointers: the compiler must not make it a memcpy, which the
// sanitizer's runtime would check.
__attribute__((no_sanitize_address)) void copyStackBytes(uint8_t* to, const uint8_t* from,
                                                         size_t count) {
  volatile uint8_t* out = to;
  const volatile uint8_t* in = from;
  for (size_t i = 0; i < count; ++i) out[i] = in[i];
}

void stackBytesReplaced(StackBounds stack) {
  __asan_unpoison_memory_region(stack.bottom, stack.size);
}

}  // namespace mode13::host
