// The one door between the program and the machine: every DOS, BIOS and hardware service that
// the program uses, and nothing else. The machine (src/host/) implements it; no other host header
// is ever included by program code.
#pragma once

#include <cstdint>

namespace mode13 {

// A real-mode address as the interrupt vector table stores it: offset word, then segment word.
struct FarPointer {
  uint16_t offset = 0;
  uint16_t segment = 0;
  friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

// Real-mode memory. The byte at segment:offset of the 1 MiB address space; the pointer stays
// valid for the whole run, and the bytes up to segment:FFFF may be addressed from it. Used for DOS
// blocks, the VGA window (A000:0000), the text screen (B800:0000), the BIOS data area
// (0040:0017, 0040:006C) and the interrupt vector table (0000:0000).
uint8_t* realModePointer(uint16_t segment, uint16_t offset);

// ---- DOS, interrupt 21h -------------------------------------------------------------------

// Function 48h, allocate memory: the segment of a new block of that many 16-byte paragraphs,
// or 0 when DOS refuses. Called by the shell's allocateParagraphs only.
uint16_t dosAllocate(uint16_t paragraphs);

// Function 4Ch, terminate with a return code. Never returns; DOS reclaims every block.
// Called by the shell's exitWithMessage only.
[[noreturn]] void dosTerminate(uint8_t returnCode);

// ---- BIOS video service, interrupt 10h ----------------------------------------------------

// Function 00h, set video mode (13h: 320 x 200 x 256 at A000:0000; 03h: 80 x 25 colour text,
// cleared, cursor home).
void biosSetVideoMode(uint8_t mode);

// Function 1Ah subfunction 00h, read display combination code: AL, BL and BH on return.
struct DisplayCombination {
  uint8_t functionCode = 0;      // 1Ah when the function is supported
  uint8_t activeDisplay = 0;     // 07h/08h: VGA with monochrome/colour display
  uint8_t alternateDisplay = 0;  // 00h: none
};
DisplayCombination biosReadDisplayCombination();

// Function 10h subfunction 12h, set a block of DAC registers from red, green, blue triples of
// 6-bit values. Called by setPalette with first 0 and count 256.
void biosSetDacBlock(uint8_t firstRegister, uint16_t count, const uint8_t* rgbTriples);

// Function 03h, read cursor position of a text page.
struct CursorPosition {
  uint8_t row = 0;
  uint8_t column = 0;
};
CursorPosition biosReadCursor(uint8_t page);

// Function 13h subfunction 01h, write string: characters only, one attribute for all of them,
// the cursor moves to the end. Carriage return, line feed, backspace and bell act as commands.
void biosWriteString(uint8_t page, uint8_t attribute, uint16_t length, CursorPosition at,
                     const uint8_t* text);

// ---- BIOS keyboard service, interrupt 16h -------------------------------------------------

// Function 01h, check for keystroke: the waiting key (scan code high, character low), or 0 when
// the type-ahead buffer is empty. The key is not removed.
uint16_t biosCheckKeystroke();

// ---- The processor ------------------------------------------------------------------------

uint16_t readFlags();             // PUSHF
void writeFlags(uint16_t flags);  // POPF: bits that the processor cannot hold read back fixed
void disableInterrupts();         // CLI
void enableInterrupts();          // STI: pending interrupts may be delivered right after it

// ---- I/O ports ----------------------------------------------------------------------------

void outPort(uint16_t port, uint8_t value);  // OUT DX, AL
uint8_t inPort(uint16_t port);               // IN AL, DX

// ---- Interrupts ---------------------------------------------------------------------------

// The program's interrupt handlers are plain functions that end by returning (the interrupt
// return); the machine calls them with interrupts disabled and restores the flag afterwards.
using InterruptHandler = void (*)();

// The far address at which a handler of the program can be stored in the vector table (on a
// PC: its code segment and offset). The same handler always gets the same address.
FarPointer interruptHandlerAddress(InterruptHandler handler);

// A point of contact: lets every pending hardware interrupt in (when interrupts are enabled).
// Called by each poll of handler-written state (keyDown, tickCount, spinTicks) before it reads,
// so that every pass of a polling loop sees the handlers' latest writes.
void letInterruptsIn();

// For a polling loop whose last pass acted on nothing it read and made `contactsPerPass` points
// of contact, each a poll of handler-written state: the passes after it would read the same until
// an interrupt comes in, so the machine makes as many of them at once as it can tell would (each
// costing the time and progress of its contacts) and returns how many. A run is the same with or
// without it, contact for contact; a loop that busy-waits is only cheaper to run.
uint32_t repeatUnchangedPasses(uint32_t contactsPerPass);

// Called by presentation right after a whole frame has been copied into the VGA window; the
// machine counts it as one presented frame.
void vgaFrameWritten();

}  // namespace mode13
