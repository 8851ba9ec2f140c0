// The 8259 interrupt controller as the program uses it: the mask register (port 21h), the
// in-service register with end of interrupt (port 20h, specific and non-specific), fully nested
// priorities, IRQ 0 highest. Leaves out the initialisation words, the second controller, edge and
// level modes, and the interrupt request register as something to read.
#pragma once

#include <array>
#include <cstdint>

#include "host/machine/device.h"

namespace mode13::host {

class Pic : public Device {
 public:
  static constexpr int lines = 8;

  void connect(int irq, InterruptSource* source) { sources_[irq] = source; }

  bool writePort(uint16_t port, uint8_t value) override;
  std::optional<uint8_t> readPort(uint16_t port) override;

  // The line whose request goes to the processor next, or -1: among the lines with a request due
  // by `now` that priority lets through, the one that fell due first (the higher priority on a
  // tie). The processor takes none while its interrupts are off.
  int nextRequest(uint64_t now, bool processorTakesInterrupts) const;
  // The processor takes that line's request: it goes in service and the device moves on.
  void accept(int irq);

  // The end of interrupt that the machine's own handlers send, as a BIOS handler does.
  void endOfInterrupt(uint8_t command);

 private:
  bool allowed(int irq) const;

  std::array<InterruptSource*, lines> sources_{};
  uint8_t inService_ = 0;  // IRQ n = bit n
  uint8_t mask_ = 0;
};

}  // namespace mode13::host
