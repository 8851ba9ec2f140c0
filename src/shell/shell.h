// The program shell: its entry, the effect sequence and the messages.
#pragma once

#include <cstdint>

#include "effects/effect.h"
#include "services/dos_memory.h"

namespace mode13 {

// The text printed on the way out: a credit line and the menu of effect numbers, code page 437.
extern const char exitText[];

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
