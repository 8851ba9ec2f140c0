// DOS memory blocks, through the DOS allocate service.
#include "services/dos_memory.h"

#include "services/platform.h"

namespace mode13 {

uint8_t* allocateParagraphs(uint16_t paragraphs) {
  const uint16_t segment = dosAllocate(paragraphs);
  return segment == 0 ? nullptr : realModePointer(segment, 0);
}

}  // namespace mode13
