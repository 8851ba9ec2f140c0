// A build without AddressSanitizer: the switches and the stack's bytes need no telling.
#include <cstring>

#include "host/machine/program_stack/stack_annotations.h"

namespace mode13::host {

void beforeStackSwitch(void** saved, StackBounds /*to*/, bool /*comingBack*/) {
  *saved = nullptr;
}

StackBounds afterStackSwitch(void* /*saved*/) {
  return {};
}

void copyStackBytes(uint8_t* to, const uint8_t* from, size_t count) {
  std::memcpy(to, from, count);
}

void stackBytesReplaced(StackBounds /*stack*/) {}

}  // namespace mode13::host
