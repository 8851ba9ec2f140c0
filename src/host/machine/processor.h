// The processor as the program sees it: the flags register (PUSHF/POPF), whose top four bits
// tell an 8086, an 80286 and a 386 or later apart, and the interrupt flag. Leaves out every
// instruction: the program is native code; only its flag tests and CLI/STI are modelled.
#pragma once

#include <cstdint>

#include "host/machine.h"

namespace mode13::host {

struct ProcessorState {
  Processor kind = Processor::i486;
  uint16_t flags = 0x0202;  // as the program last wrote them
  bool interruptsEnabled = true;
  bool inHandler = false;  // running an interrupt handler

  // PUSHF: the bits that this processor can hold, with IF from interruptsEnabled.
  uint16_t readFlags() const;
  // POPF: true when the write turned interrupts on.
  bool writeFlags(uint16_t value);
};

}  // namespace mode13::host
