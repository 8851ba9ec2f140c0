// The 8259 interrupt controller as the program uses it: the mask register (port 21h), the
// in-service register with end of interrupt (port 20h, specific and non-specific), fully nested
// priorities, IRQ 0 highest. Leaves out the initialisation words, the second controller, edge and
// level modes, and the interrupt request register as something to read.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "host/machine/device.h"
#include "host/machine/time.h"

namespace mode13::host {

// What the controller holds, as a snapshot of the machine keeps it: the requests, the in-service
// and mask registers.
struct PicState {
  std::array<uint64_t, 8> requestSince_ = [] {
    std::array<uint64_t, 8> none{};
    none.fill(never);
    return none;
  }();
  int connectedLines_ = 0;  // lines above the highest connected one are never asked
  uint8_t inService_ = 0;   // IRQ n = bit n
  uint8_t mask_ = 0;
  uint64_t earliestAllowed_ = never;
};

class Pic final : public Device, private PicState {
 public:
  static constexpr int lines = 8;

  void connect(int irq, InterruptSource* source) {
    sources_[irq] = source;
    if (irq >= connectedLines_) connectedLines_ = irq + 1;
    updateEarliest();
  }

  bool writePort(uint16_t port, uint8_t value) override;
  std::optional<uint8_t> readPort(uint16_t port) override;

  // The device on the line has a request waiting since `since`, or none (`never`). Devices keep
  // this current whenever their next request changes, so that the controller, asked at every
  // point of contact, only compares.
  void setRequest(int irq, uint64_t since) {
    requestSince_[irq] = since;
    updateEarliest();
  }

  // Whether nextRequest would find a line, in a few instructions: asked at every point of contact.
  bool requestDue(uint64_t now, bool processorTakesInterrupts) const {
    return processorTakesInterrupts && earliestAllowed_ <= now;
  }
  // The earliest time at which requestDue would say yes while nothing changes, or `never`.
  uint64_t firstDue(bool processorTakesInterrupts) const {
    return processorTakesInterrupts ? earliestAllowed_ : never;
  }

  // The line whose request goes to the processor next, or -1: among the lines with a request due
  // by `now` that priority lets through, the one that fell due first (the higher priority on a
  // tie). The processor takes none while its interrupts are off.
  int nextRequest(uint64_t now, bool processorTakesInterrupts) const {
    if (!requestDue(now, processorTakesInterrupts)) return -1;
    int chosen = -1;
    uint64_t chosenAt = never;
    for (unsigned open = allowedLines(); open != 0; open &= open - 1) {
      const int irq = std::countr_zero(open);
      const uint64_t since = requestSince_[irq];
      if (since > now || since >= chosenAt) continue;
      chosen = irq;
      chosenAt = since;
    }
    return chosen;
  }
  // The processor takes that line's request: it goes in service and the device moves on.
  void accept(int irq);

  // The end of interrupt that the machine's own handlers send, as a BIOS handler does.
  void endOfInterrupt(uint8_t command);

  const PicState& state() const { return *this; }
  void restore(const PicState& state) { PicState::operator=(state); }

 private:
  // The connected lines that the mask and priority let through, as bits. Fully nested: a line
  // waits while it or a higher-priority one is still in service, so only the lines below the
  // lowest in-service bit may come in. Found from the bits at once: the earliest request is
  // recomputed three times a timer tick, twice with the line in service and nothing allowed.
  unsigned allowedLines() const {
    const unsigned lowestInService = inService_ & (0u - inService_);
    const unsigned connected = (1u << connectedLines_) - 1;
    return ~static_cast<unsigned>(mask_) & (lowestInService - 1) & connected;
  }

  // The earliest request among the lines that priority and the mask let through: it changes only
  // with a request, the mask or the in-service bits, so it is kept rather than searched for.
  void updateEarliest() {
    earliestAllowed_ = never;
    for (unsigned open = allowedLines(); open != 0; open &= open - 1) {
      const uint64_t since = requestSince_[std::countr_zero(open)];
      if (since < earliestAllowed_) earliestAllowed_ = since;
    }
  }

  std::array<InterruptSource*, lines> sources_{};
};

}  // namespace mode13::host
