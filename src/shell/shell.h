// The program shell: its entry, the contracts that the effects keep (EffectResult) and the
// services that it lends them (allocateParagraphs, the messages).
#pragma once

#include <cstdint>

namespace mode13 {

// What every effect entry returns. Any non-zero value counts as Advance.
enum class EffectResult : int16_t { Quit = 0, Advance = 1 };

// The text printed on the way out: a credit line and the menu of effect numbers, code page 437.
extern const char exitText[];

// The contract every effect keeps: it stops once Esc or Space is held, and its result is Advance
// when Space is held at that moment (with Esc or not), Quit otherwise. Each call polls afresh.
bool stopKeyHeld();
EffectResult stopResult();

// DOS memory in 16-byte paragraphs: the block at segment:0000, or null when DOS refuses. The
// program never releases a block.
uint8_t* allocateParagraphs(uint16_t paragraphs);

// Writes a NUL-terminated byte string at the cursor of text page 0, attribute 09h.
void printMessage(const char* text);

// printMessage, then termination. The three failure exits end with return code 1, the normal
// exit with 0.
[[noreturn]] void exitWithMessage(const char* text, uint8_t returnCode);

// The program's entry as DOS starts it: argv[0] is the program name. Never returns.
[[noreturn]] void programMain(int argc, const char* const* argv);

// Every piece of module state back to "just loaded", so that a machine can run the program
// again in the same process.
void resetProgramState();

}  // namespace mode13
