// The BIOS video services with the text screen, and the BIOS timer tick.
#include "host/machine/bios.h"

#include <algorithm>
#include <cstring>

#include "host/text/text_output.h"

namespace mode13::host {

namespace {

constexpr uint8_t blankAttribute = 0x07;

// The BIOS day ends after 1800B0h ticks of 1193182 / 65536 Hz.
constexpr uint32_t ticksPerDay = 0x1800B0;

}  // namespace

void biosPowerOnDataArea(AddressSpace& memory, uint32_t ticksAtStart) {
  memory.setBdaWord(crtcBaseOffset, 0x3D4);
  memory.setBdaDword(tickCountOffset, ticksAtStart % ticksPerDay);
}

void biosTimerTick(AddressSpace& memory) {
  uint32_t ticks = memory.bdaDword(tickCountOffset);
  if (++ticks >= ticksPerDay) {
    ticks = 0;
    memory.bda(midnightFlagOffset) = 1;
  }
  memory.setBdaDword(tickCountOffset, ticks);
}

void BiosVideo::setMode(uint8_t mode, bool traced) {
  vga_.setMode(mode);
  memory_.bda(videoModeOffset) = mode;
  if (mode != 0x13) {
    uint8_t* cells = memory_.at(textSegment, 0);
    for (int i = 0; i < textColumns * textRows; ++i) {
      cells[2 * i] = ' ';
      cells[2 * i + 1] = blankAttribute;
    }
    memory_.setBdaWord(textColumnsOffset, textColumns);
    memory_.bda(textRowsOffset) = textRows - 1;
    for (uint8_t page = 0; page < 8; ++page) setCursor(page, CursorPosition{});
  }
  if (traced) trace_.hexEvent("mode", mode, 2);
}

DisplayCombination BiosVideo::readDisplayCombination() const {
  if (display_ == Display::vga) {
    return DisplayCombination{0x1A, 0x08, 0x00};  // VGA with a colour display, no second one
  }
  return DisplayCombination{};  // an EGA BIOS does not know the function: AL comes back 00h
}

CursorPosition BiosVideo::cursor(uint8_t page) {
  const uint16_t offset = static_cast<uint16_t>(cursorPositionsOffset + 2 * (page & 7));
  return CursorPosition{memory_.bda(static_cast<uint16_t>(offset + 1)), memory_.bda(offset)};
}

void BiosVideo::setCursor(uint8_t page, CursorPosition position) {
  const uint16_t offset = static_cast<uint16_t>(cursorPositionsOffset + 2 * (page & 7));
  memory_.bda(offset) = position.column;
  memory_.bda(static_cast<uint16_t>(offset + 1)) = position.row;
}

void BiosVideo::scrollTextUp() {
  uint8_t* cells = memory_.at(textSegment, 0);
  const size_t rowBytes = 2 * textColumns;
  std::memmove(cells, cells + rowBytes, rowBytes * (textRows - 1));
  for (int column = 0; column < textColumns; ++column) {
    cells[rowBytes * (textRows - 1) + 2 * column] = ' ';
    cells[rowBytes * (textRows - 1) + 2 * column + 1] = blankAttribute;
  }
}

// Teletype rules of the string service: CR, LF, backspace and bell are commands; a character
// written into the last column moves the cursor to the next line; the screen scrolls at the
// bottom.
void BiosVideo::writeString(uint8_t page, uint8_t attribute, uint16_t length, CursorPosition start,
                            const uint8_t* text) {
  int row = std::min<int>(start.row, textRows - 1);
  size_t column = std::min<size_t>(start.column, textColumns - 1);
  uint8_t* cells = memory_.at(textSegment, 0);
  const auto lineFeed = [&] {
    if (row == textRows - 1) {
      scrollTextUp();
    } else {
      ++row;
    }
  };
  for (uint16_t i = 0; i < length; ++i) {
    writtenText_.push_back(static_cast<char>(text[i]));
    teletypeByte(
        text[i], column, textColumns,
        [&](uint8_t character, size_t atColumn) {
          const size_t cell = 2 * (static_cast<size_t>(row) * textColumns + atColumn);
          cells[cell] = character;
          cells[cell + 1] = attribute;
        },
        lineFeed);
  }
  setCursor(page, CursorPosition{static_cast<uint8_t>(row), static_cast<uint8_t>(column)});
}

}  // namespace mode13::host
