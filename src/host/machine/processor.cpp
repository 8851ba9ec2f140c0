// The flags register of the four processors.
#include "host/machine/processor.h"

namespace mode13::host {

uint16_t ProcessorState::readFlags() const {
  constexpr uint16_t arithmeticAndControl = 0x0DD5;  // CF PF AF ZF SF TF DF OF
  uint16_t value = static_cast<uint16_t>((flags & arithmeticAndControl) | 0x0002);
  if (interruptsEnabled) value |= 0x0200;
  switch (kind) {
    case Processor::i8086:
      value |= 0xF000;
      break;  // bits 12 to 15 are hard-wired to 1
    case Processor::i286:
      break;  // and to 0 in real mode
    default:
      value |= flags & 0x7000;
      break;  // IOPL and NT hold; bit 15 reads 0
  }
  return value;
}

bool ProcessorState::writeFlags(uint16_t value) {
  flags = value;
  const bool enable = (value & 0x0200) != 0;
  const bool wasEnabled = interruptsEnabled;
  interruptsEnabled = enable;
  return enable && !wasEnabled;
}

}  // namespace mode13::host
