// What the program left in text: its BIOS string output turned into UTF-8 lines for a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mode13::host {

// The teletype rules of the BIOS string service for one byte: carriage return to column 0, line
// feed one row down, backspace one column back, bell ignored; any other byte is a character put
// at the cursor, which then moves right and wraps to the next row after the last column. Shared
// by the text screen and the layout of what the program printed.
template <typename PutCharacter, typename LineFeed>
void teletypeByte(uint8_t byte, size_t& column, size_t columns, PutCharacter&& putCharacter,
                  LineFeed&& lineFeed) {
  switch (byte) {
    case 0x0D:
      column = 0;
      break;
    case 0x0A:
      lineFeed();
      break;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x07:
      break;
    default:
      putCharacter(byte, column);
      if (++column == columns) {
        column = 0;
        lineFeed();
      }
      break;
  }
}

// The glyph of a code page 437 byte as UTF-8 (00h shows as a blank, 01h to 1Fh as their symbols).
std::string cp437ToUtf8(uint8_t byte);

// Lays the bytes out as the BIOS string service does on an 80-column screen (carriage return to
// column 0, line feed one row down, backspace one column back, bell ignored, wrap after column
// 79) and returns the rows as UTF-8 lines, trailing blanks dropped, each ending in a line break.
// Empty when there are no bytes.
std::string renderProgramText(const std::string& bytes);

}  // namespace mode13::host
