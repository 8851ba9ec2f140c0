// A stack from VirtualAlloc, committed whole (the thread's stack limit moves with the switch, so
// no guard page is there to grow it), with a page below it that faults.
#include <windows.h>

#include "host/machine/program_stack/stack_memory.h"

namespace mode13::host {

StackMemory allocateStack(size_t size) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  size = (size + page - 1) / page * page;
  void* reserved = VirtualAlloc(nullptr, size + page, MEM_RESERVE, PAGE_NOACCESS);
  if (reserved == nullptr) return {};
  auto* bottom = static_cast<uint8_t*>(reserved) + page;
  if (VirtualAlloc(bottom, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(reserved, 0, MEM_RELEASE);
    return {};
  }
  return {bottom, size};
}

void releaseStack(const StackMemory& stack) {
  if (stack.bottom == nullptr) return;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  VirtualFree(stack.bottom - info.dwPageSize, 0, MEM_RELEASE);
}

}  // namespace mode13::host
