// The BIOS's video services (interrupt 10h: set mode, display combination, DAC block, cursor,
// write string) with the 80 x 25 text screen at B800:0000, the BIOS's timer handler with the tick
// count at 0040:006C, and where the BIOS's own handlers sit. Leaves out every other video
// function (pages other than 0 are kept but never shown, no scrolling service, no fonts) and
// every other BIOS service the program does not call.
#pragma once

#include <cstdint>
#include <string>

#include "host/machine.h"
#include "host/machine/memory.h"
#include "host/machine/trace.h"
#include "host/machine/vga.h"

namespace mode13::host {

// The machine's own handlers, where a PC BIOS has them.
constexpr FarPointer biosTimerEntry{0xFEA5, 0xF000};
constexpr FarPointer biosKeyboardEntry{0xE987, 0xF000};
constexpr FarPointer biosReturnEntry{0xFF53, 0xF000};  // a bare interrupt return

constexpr int textColumns = 80;
constexpr int textRows = 25;

class BiosVideo {
 public:
  BiosVideo(AddressSpace& memory, Vga& vga, Display display, Trace& trace)
      : memory_(memory), vga_(vga), display_(display), trace_(trace) {}

  // Function 00h; the power-on mode set is not traced.
  void setMode(uint8_t mode, bool traced);
  DisplayCombination readDisplayCombination() const;
  CursorPosition cursor(uint8_t page);
  void writeString(uint8_t page, uint8_t attribute, uint16_t length, CursorPosition start,
                   const uint8_t* text);

  // Everything the program wrote with the string service, as code page 437 bytes.
  const std::string& writtenText() const { return writtenText_; }

  // What it holds, as a snapshot keeps it (the text screen and the cursors are in memory).
  const std::string& state() const { return writtenText_; }
  void restore(const std::string& writtenText) { writtenText_ = writtenText; }

 private:
  void setCursor(uint8_t page, CursorPosition position);
  void scrollTextUp();

  AddressSpace& memory_;
  Vga& vga_;
  Display display_;
  Trace& trace_;
  std::string writtenText_;
};

// The data area as the BIOS leaves it at power-on: the CRTC base and the tick count.
void biosPowerOnDataArea(AddressSpace& memory, uint32_t ticksAtStart);

// The BIOS's IRQ 0 handler: the tick count at 0040:006C goes up by one, and wraps at midnight
// with the flag at 0040:0070 set (the caller sends the end of interrupt).
void biosTimerTick(AddressSpace& memory);

}  // namespace mode13::host
