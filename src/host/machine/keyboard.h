// The keyboard controller on IRQ 1 and the BIOS keyboard service. The controller hands the
// program one set-1 scan-code byte per interrupt at port 60h, in the order the bytes arrived; the
// machine's own handler (the BIOS's, until the program installs one) keeps the shift flags at
// 0040:0017 and the type-ahead buffer that interrupt 16h function 01h reads. Leaves out the
// controller's command port (64h), the keyboard's own commands (LEDs, typematic rate), scan code
// sets 2 and 3, and the shifted and Ctrl/Alt character tables.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "host/machine/clock.h"
#include "host/machine/device.h"
#include "host/machine/memory.h"
#include "host/machine/pic.h"
#include "host/machine/time.h"
#include "host/machine/trace.h"

namespace mode13::host {

// How far the program has got, as the keyboard's hold on releases counts it.
struct ProgramProgress {
  uint64_t framesPresented = 0;
  uint64_t contacts = 0;  // points of contact, of every kind
};

// What the keyboard controller holds, as a snapshot of the machine keeps it: the bytes on their
// way, what it knows of each key's press, the byte at port 60h.
struct KeyboardControllerState {
  struct Press {
    bool down = false;  // the last byte delivered for the key was its press
    bool unseen = false;
    uint64_t deliveredAt = 0;
    uint64_t frame = 0;
    uint64_t contact = 0;
  };
  struct FrameBytes {
    uint64_t delayNs = 0;
    std::vector<uint8_t> bytes;
    bool first = false;
  };
  std::multimap<uint64_t, uint8_t> queue_;  // arrival time to byte; equal times in order
  std::multimap<uint64_t, FrameBytes> afterFrame_;
  std::array<Press, 256> presses_{};
  uint8_t data_ = 0;
  bool prefixDelivered_ = false;  // the last byte delivered was E0h or E1h
  bool holding_ = false;
};

class KeyboardController final : public Device,
                                 public InterruptSource,
                                 private KeyboardControllerState {
 public:
  KeyboardController(const Clock& clock, const ProgramProgress& progress, Trace& trace, Pic& pic)
      : clock_(clock), progress_(progress), trace_(trace), pic_(pic) {}

  // Bytes that arrive at the controller at clock time `at`; equal times keep their order.
  void queueBytes(uint64_t at, const std::vector<uint8_t>& bytes);
  // Bytes that end the run, at `now`: ahead of every byte still waiting (but the second byte of
  // a key whose prefix is in), so that however many keys a script or a log crowded in, the end
  // comes next.
  void queueBytesFirst(uint64_t now, const std::vector<uint8_t>& bytes);
  // Bytes that arrive `delayNs` after presented frame `frame` (`first`: as queueBytesFirst).
  void queueBytesAfterFrame(uint64_t frame, uint64_t delayNs, std::vector<uint8_t> bytes,
                            bool first = false);
  // A frame was presented at clock time `now`: the bytes tied to it start their way.
  void framePresented(uint64_t frame, uint64_t now);

  std::optional<uint8_t> readPort(uint16_t port) override;
  // The earliest arrival of a byte after t, or never.
  uint64_t nextEventAfter(uint64_t t) const { return queue_.empty() ? never : nextArrivalAfter(t); }
  // Bytes still to be handed to the program, arrived or not.
  bool anyQueued() const { return !queue_.empty(); }
  // The earliest frame that bytes wait for (queueBytesAfterFrame), or never.
  uint64_t firstFrameAwaited() const {
    return afterFrame_.empty() ? never : afterFrame_.begin()->first;
  }

  void acknowledge() override;

  // While a release waits for the program to see its press, the program's progress decides when
  // it may come in: the core calls progressed() at every point of contact while holding() says so.
  bool holding() const { return holding_; }
  void progressed() { updateLine(); }

  // The releases of every key whose last byte delivered was its press, E0-prefixed where the key
  // is: what lets go of the keyboard, so that a program waiting for a key to come up can leave.
  std::vector<uint8_t> releasesOfKeysDown() const;

  static constexpr int irq = 1;

  uint8_t data() const { return data_; }

  const KeyboardControllerState& state() const { return *this; }
  void restore(const KeyboardControllerState& state) { KeyboardControllerState::operator=(state); }

 private:
  // A key, as the hold on releases tells keys apart: its make code, plus 80h when E0-prefixed.
  static size_t keyIndex(uint8_t code, bool extended) {
    return (code & 0x7F) | (extended ? 0x80 : 0);
  }
  uint64_t nextArrivalAfter(uint64_t t) const;
  bool releaseMustWait(size_t key, uint64_t releaseDueAt) const;
  // The request on the line: the first waiting byte, unless it is a release that must wait.
  void updateLine();

  const Clock& clock_;
  const ProgramProgress& progress_;
  Trace& trace_;
  Pic& pic_;
};

// The BIOS's keyboard handler and interrupt 16h, over the data area.
class BiosKeyboard {
 public:
  // What it holds, as a snapshot keeps it (its buffer and flags are in memory).
  struct State {
    bool extendedPrefix = false;
  };
  const State& state() const { return state_; }
  void restore(const State& state) { state_ = state; }

  explicit BiosKeyboard(AddressSpace& memory) : memory_(memory) {}

  // Sets up the flags (num lock on, as most BIOSes leave it) and an empty type-ahead buffer.
  void powerOn();
  // The BIOS's IRQ 1 handler for the byte at port 60h (the caller sends the end of interrupt).
  void interrupt(uint8_t code);
  // Function 01h: the waiting key (scan code high, character low) or 0; the key stays.
  uint16_t checkKeystroke();

 private:
  void storeKeystroke(uint8_t make, bool extended);

  AddressSpace& memory_;
  State state_;
};

}  // namespace mode13::host
