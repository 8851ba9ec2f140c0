// The platform operations that the program calls, each handed to the device or service of the
// current machine that provides it.
#include "services/platform.h"

#include "host/machine/core.h"

namespace mode13 {

using host::currentMachine;

uint8_t* realModePointer(uint16_t segment, uint16_t offset) {
  return currentMachine().memory.at(segment, offset);
}

uint16_t dosAllocate(uint16_t paragraphs) {
  return currentMachine().dos.allocate(paragraphs);
}

void dosTerminate(uint8_t returnCode) {
  currentMachine().terminate(returnCode);
}

void biosSetVideoMode(uint8_t mode) {
  currentMachine().setVideoMode(mode & 0x7F, true);
}

DisplayCombination biosReadDisplayCombination() {
  return currentMachine().video.readDisplayCombination();
}

void biosSetDacBlock(uint8_t firstRegister, uint16_t count, const uint8_t* rgbTriples) {
  currentMachine().vga.setDacBlock(firstRegister, count, rgbTriples);
}

CursorPosition biosReadCursor(uint8_t page) {
  return currentMachine().video.cursor(page);
}

void biosWriteString(uint8_t page, uint8_t attribute, uint16_t length, CursorPosition at,
                     const uint8_t* text) {
  currentMachine().video.writeString(page, attribute, length, at, text);
}

uint16_t biosCheckKeystroke() {
  return currentMachine().biosKeyboard.checkKeystroke();
}

uint16_t readFlags() {
  return currentMachine().cpu.readFlags();
}

void writeFlags(uint16_t flags) {
  host::Machine::Impl& m = currentMachine();
  if (m.cpu.writeFlags(flags)) m.contact();
}

void disableInterrupts() {
  currentMachine().cpu.interruptsEnabled = false;
}

void enableInterrupts() {
  host::Machine::Impl& m = currentMachine();
  m.cpu.interruptsEnabled = true;
  m.contact();
}

void outPort(uint16_t port, uint8_t value) {
  currentMachine().writePort(port, value);
}

uint8_t inPort(uint16_t port) {
  return currentMachine().readPort(port);
}

FarPointer interruptHandlerAddress(InterruptHandler handler) {
  return currentMachine().handlerAddress(handler);
}

void letInterruptsIn() {
  currentMachine().contact();
}

uint32_t repeatUnchangedPasses(uint32_t contactsPerPass) {
  return currentMachine().repeatQuietPasses(contactsPerPass);
}

void vgaFrameWritten() {
  currentMachine().frameWritten();
}

}  // namespace mode13
