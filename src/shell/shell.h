// The program shell: its entry, the effect sequence and the messages.
#pragma once

#include <cstddef>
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

// Every piece of module state, as a loader knows a program's data: each block of plain bytes
// (numbers, and pointers into real-mode memory or the program's own tables) goes to `visit` with
// the name it has in the program, so that a snapshot of the machine can keep and put back the
// program's state whole.
using ModuleStateVisitor = void (*)(void* context, const char* name, void* bytes, size_t size);
void visitProgramState(ModuleStateVisitor visit, void* context);

}  // namespace mode13
