// The timer and keyboard interrupt handlers, their installation and removal, and the polls
// through which the main flow reads what they write.
#include "services/handlers.h"

#include <cstring>

namespace mode13 {

HandlerState handlerState;

namespace {

constexpr uint16_t timerModePort = 0x43;
constexpr uint16_t timerChannel0Port = 0x40;
constexpr uint16_t interruptControllerPort = 0x20;
constexpr uint16_t keyboardDataPort = 0x60;

// Channel 0, low byte then high byte, mode 3 (square wave), binary counting.
constexpr uint8_t timerModeSquareWave = 0x36;
constexpr uint8_t endOfInterrupt = 0x20;

constexpr uint16_t installedDivisor = 20000;  // 59.659 Hz until the first effect sets its own
constexpr uint16_t standardDivisor = 0;       // 65536: the machine's 18.207 Hz

constexpr uint8_t timerVector = 0x08;
constexpr uint8_t keyboardVector = 0x09;

// The vector table entry n: the far pointer at 0000:4n, offset word first.
FarPointer readVector(uint8_t vector) {
  const uint8_t* entry = realModePointer(0, static_cast<uint16_t>(vector * 4));
  FarPointer pointer;
  pointer.offset = static_cast<uint16_t>(entry[0] | entry[1] << 8);
  pointer.segment = static_cast<uint16_t>(entry[2] | entry[3] << 8);
  return pointer;
}

void writeVector(uint8_t vector, FarPointer pointer) {
  uint8_t* entry = realModePointer(0, static_cast<uint16_t>(vector * 4));
  entry[0] = static_cast<uint8_t>(pointer.offset);
  entry[1] = static_cast<uint8_t>(pointer.offset >> 8);
  entry[2] = static_cast<uint8_t>(pointer.segment);
  entry[3] = static_cast<uint8_t>(pointer.segment >> 8);
}

// Interrupts must already be disabled.
void programTimer(uint16_t divisor) {
  outPort(timerModePort, timerModeSquareWave);
  outPort(timerChannel0Port, static_cast<uint8_t>(divisor & 0xFF));
  outPort(timerChannel0Port, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

void resetHandlerState() {
  handlerState = HandlerState{};
}

uint8_t keyDown(uint8_t scanCode) {
  letInterruptsIn();
  return handlerState.keyDown[scanCode & 0x7F];
}

uint16_t tickCount() {
  letInterruptsIn();
  return handlerState.tickCount;
}

uint16_t spinTicks(int axis) {
  letInterruptsIn();
  return handlerState.spinTicks[axis];
}

void setTickCount(uint16_t value) {
  handlerState.tickCount = value;
}

void setTimerDivisor(uint16_t divisor) {
  disableInterrupts();
  programTimer(divisor);
  enableInterrupts();
}

void installTimer() {
  handlerState.savedTimerVector = readVector(timerVector);
  disableInterrupts();
  writeVector(timerVector, interruptHandlerAddress(&timerHandler));
  programTimer(installedDivisor);
  enableInterrupts();
}

void removeTimer() {
  disableInterrupts();
  writeVector(timerVector, handlerState.savedTimerVector);
  programTimer(standardDivisor);
  enableInterrupts();
}

void installKeyboard() {
  disableInterrupts();
  handlerState.savedKeyboardVector = readVector(keyboardVector);
  writeVector(keyboardVector, interruptHandlerAddress(&keyboardHandler));
  enableInterrupts();
}

void removeKeyboard() {
  disableInterrupts();
  writeVector(keyboardVector, handlerState.savedKeyboardVector);
  enableInterrupts();
}

// Runs with interrupts disabled (the machine delivers it so); the previous handler is never
// called, so the BIOS time of day stands still while this one is installed.
void timerHandler() {
  ++handlerState.tickCount;
  for (uint16_t& counter : handlerState.spinTicks) ++counter;
  outPort(interruptControllerPort, endOfInterrupt);
}

// Every byte of 80h or above clears the entry of its low seven bits: break codes, and also the
// E0h and E1h prefixes, which therefore clear entries 60h and 61h.
void keyboardHandler() {
  const uint8_t code = inPort(keyboardDataPort);
  handlerState.keyDown[code & 0x7F] = code < 0x80 ? 1 : 0;
  outPort(interruptControllerPort, endOfInterrupt);
}

}  // namespace mode13
