// The program's timer and keyboard interrupt handlers, the state that they write (tickCount,
// spinTicks, keyDown) and the polls through which the main flow reads it.
#pragma once

#include <cstdint>

#include "services/platform.h"

namespace mode13 {

// Set-1 make codes that the program reads in keyDown.
enum ScanCode : uint8_t {
  scanEsc = 0x01,
  scanEnter = 0x1C,
  scanSpace = 0x39,
  scanUp = 0x48,
  scanLeft = 0x4B,
  scanRight = 0x4D,
  scanDown = 0x50,
};

// Written by the handlers only (and tickCount by effects that restart it); starts at zero when
// the program is loaded. Read it through the polls below, never directly, from the main flow.
struct HandlerState {
  uint16_t tickCount = 0;      // +1 per timer tick, wrapping at 65536
  uint16_t spinTicks[3] = {};  // the three rotation angles, +1 per tick each, wrapping
  uint8_t keyDown[128] = {};   // 1 while the key with that make code is held
  FarPointer savedTimerVector;
  FarPointer savedKeyboardVector;
};
extern HandlerState handlerState;

// Back to the state of a freshly loaded program.
void resetHandlerState();

// Polls: each lets pending interrupts in first, then reads afresh.
uint8_t keyDown(uint8_t scanCode);
uint16_t tickCount();
uint16_t spinTicks(int axis);  // axis 0, 1, 2

// An effect restarting its interval measurement; racing one increment may lose that tick.
void setTickCount(uint16_t value);

// Timer channel 0: mode 36h, then the divisor low and high byte (0 stands for 65536).
void setTimerDivisor(uint16_t divisor);

// Install in this order: keyboard, then timer; remove the timer first, then the keyboard.
void installTimer();
void removeTimer();
void installKeyboard();
void removeKeyboard();

// The handlers themselves (interrupt 08h and 09h).
void timerHandler();
void keyboardHandler();

}  // namespace mode13
