// What the program left in text: its BIOS string output turned into UTF-8 lines for a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace mode13::host {

// The glyph of a code page 437 byte as UTF-8 (00h shows as a blank, 01h to 1Fh as their symbols).
std::string cp437ToUtf8(uint8_t byte);

// Lays the bytes out as the BIOS string service does on an 80-column screen (carriage return to
// column 0, line feed one row down, backspace one column back, bell ignored, wrap after column
// 79) and returns the rows as UTF-8 lines, trailing blanks dropped, each ending in a line break.
// Empty when there are no bytes.
std::string renderProgramText(const std::string& bytes);

}  // namespace mode13::host
