// A stack from mmap, with a guard page below it.
#include <sys/mman.h>
#include <unistd.h>

#include "host/machine/program_stack/stack_memory.h"

namespace mode13::host {

StackMemory allocateStack(size_t size) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size = (size + page - 1) / page * page;
  void* mapped = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return {};
  ::mprotect(mapped, page, PROT_NONE);
  return {static_cast<uint8_t*>(mapped) + page, size};
}

void releaseStack(const StackMemory& stack) {
  if (stack.bottom == nullptr) return;
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  ::munmap(stack.bottom - page, stack.size + page);
}

}  // namespace mode13::host
