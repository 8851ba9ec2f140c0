// The 8253/8254 interval timer's channel 0 on IRQ 0: the mode byte (port 43h), the count in low,
// high or low-then-high bytes (port 40h, 0 meaning 65536), one tick per count of its 1193182 Hz
// input. Leaves out channels 1 and 2 (the program drives neither), counter latches and
// read-back, and the counting modes other than the rate generator that the BIOS and the program
// both use.
#pragma once

#include <cstdint>

#include "host/machine/clock.h"
#include "host/machine/device.h"
#include "host/machine/pic.h"
#include "host/machine/time.h"
#include "host/machine/trace.h"

namespace mode13::host {

// What the timer holds, as a snapshot of the machine keeps it.
struct PitState {
  bool running_ = true;
  uint64_t cycles_ = 65536;
  uint64_t epoch_ = 0;       // when the current count was loaded
  uint64_t ticksFired_ = 0;  // of the current count, delivered or owed
  uint64_t ticksOwed_ = 0;   // fell due under an earlier count and are still to be delivered
  uint64_t nextTick_ = 0;    // when the next tick of the current count falls due
  uint8_t access_ = 3;       // 1 low byte, 2 high byte, 3 low then high
  bool highNext_ = false;
  uint8_t lowByte_ = 0;
};

class Pit final : public Device, public InterruptSource, private PitState {
 public:
  Pit(const Clock& clock, Trace& trace, Pic& pic) : clock_(clock), trace_(trace), pic_(pic) {
    updateNextTick();
  }

  bool writePort(uint16_t port, uint8_t value) override;
  // The earliest instant after t at which the timer changes by itself (its next tick), or never.
  uint64_t nextEventAfter(uint64_t t) const {
    if (!running_) return never;
    return nextTick_ > t ? nextTick_ : never;
  }

  void acknowledge() override;

  static constexpr int irq = 0;

  const PitState& state() const { return *this; }
  void restore(const PitState& state) { PitState::operator=(state); }

 private:
  // Whenever the count or the ticks fired change: the next tick, and the request on the line
  // (ticks owed from an earlier count wait longer than anything else).
  void updateNextTick();
  void loadCount(uint32_t divisorValue);
  void writeMode(uint8_t value);
  void writeData(uint8_t value);

  const Clock& clock_;
  Trace& trace_;
  Pic& pic_;
};

}  // namespace mode13::host
