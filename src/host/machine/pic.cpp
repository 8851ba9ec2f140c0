// The interrupt controller: mask, in-service bits, end of interrupt and priority.
#include "host/machine/pic.h"

namespace mode13::host {

namespace {
constexpr uint16_t commandPort = 0x20;
constexpr uint16_t maskPort = 0x21;
constexpr uint8_t nonSpecificEoi = 0x20;
constexpr uint8_t specificEoi = 0x60;  // low three bits: the line
}  // namespace

bool Pic::writePort(uint16_t port, uint8_t value) {
  if (port == commandPort) {
    endOfInterrupt(value);
    return true;
  }
  if (port == maskPort) {
    mask_ = value;
    updateEarliest();
    return true;
  }
  return false;
}

std::optional<uint8_t> Pic::readPort(uint16_t port) {
  if (port == maskPort) return mask_;
  return std::nullopt;
}

void Pic::endOfInterrupt(uint8_t command) {
  if (command == nonSpecificEoi) {
    inService_ = static_cast<uint8_t>(inService_ & (inService_ - 1));  // the highest priority one
  } else if ((command & 0xF8) == specificEoi) {
    inService_ = static_cast<uint8_t>(inService_ & ~(1u << (command & 7)));
  }
  updateEarliest();
}

void Pic::accept(int irq) {
  inService_ = static_cast<uint8_t>(inService_ | 1u << irq);
  updateEarliest();
  sources_[irq]->acknowledge();
}

}  // namespace mode13::host
