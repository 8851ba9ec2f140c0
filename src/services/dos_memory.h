// DOS memory blocks for the program: the shell's frame buffers, the star field's arrays and the
// wave's maps all come from here.
#pragma once

#include <cstdint>

namespace mode13 {

// DOS memory in 16-byte paragraphs: the block at segment:0000, or null when DOS refuses. The
// program never releases a block.
uint8_t* allocateParagraphs(uint16_t paragraphs);

}  // namespace mode13
