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
}

// Fully nested: a line waits while it or a higher-priority one is still in service.
bool Pic::allowed(int irq) const {
  if ((mask_ >> irq) & 1) return false;
  const auto sameOrHigher = static_cast<uint8_t>((2u << irq) - 1);
  return (inService_ & sameOrHigher) == 0;
}

int Pic::nextRequest(uint64_t now, bool processorTakesInterrupts) const {
  if (!processorTakesInterrupts) return -1;
  int chosen = -1;
  uint64_t chosenAt = 0;
  for (int irq = 0; irq < lines; ++irq) {
    if (sources_[irq] == nullptr || !allowed(irq)) continue;
    const std::optional<uint64_t> dueAt = sources_[irq]->requestDueBy(now);
    if (!dueAt) continue;
    if (chosen < 0 || *dueAt < chosenAt) {
      chosen = irq;
      chosenAt = *dueAt;
    }
  }
  return chosen;
}

void Pic::accept(int irq) {
  inService_ = static_cast<uint8_t>(inService_ | 1u << irq);
  sources_[irq]->acknowledge();
}

}  // namespace mode13::host
