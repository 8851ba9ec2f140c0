// The VGA as the program sees it: the video mode, the 256 DAC registers of 6-bit red, green and
// blue, the input status register (port 3DAh) with its 70.086 Hz vertical retrace, and the
// mode 13h window at A000:0000. Leaves out the sequencer, CRTC, graphics and attribute
// controllers as registers, planar (mode X) memory, the DAC's own ports, and any mode but 03h and
// 13h; an EGA shows as a display that lacks the VGA BIOS function (see BiosVideo).
#pragma once

#include <array>
#include <cstdint>

#include "host/machine/clock.h"
#include "host/machine/device.h"
#include "host/machine/memory.h"
#include "host/machine/time.h"
#include "host/machine/trace.h"

namespace mode13::host {

constexpr size_t vgaFrameBytes = 64000;

// What the VGA holds, as a snapshot of the machine keeps it (its window is in memory).
struct VgaState {
  uint8_t mode_ = 0x03;
  std::array<uint8_t, 768> dac_{};
  uint64_t lastStatusIndex_ = 0;  // the retrace (by its index) of the last status read
  bool lastStatusRetrace_ = false;
  // The frame period of the last status read, [start, end): a poller reads the status every
  // microsecond, so the period's index is nearly always the one it had.
  uint64_t periodIndex_ = 0;
  uint64_t periodStart_ = 0;
  uint64_t periodEnd_ = 0;
  // The last answer of nextEventAfter, which holds for every instant from askedAt_ up to it.
  mutable uint64_t askedAt_ = never;
  mutable uint64_t nextEvent_ = 0;
};

class Vga final : public Device, private VgaState {
 public:
  Vga(AddressSpace& memory, const Clock& clock, Trace& trace)
      : memory_(memory), clock_(clock), trace_(trace) {}

  // A mode set: the DAC back to the BIOS's table; mode 13h also clears the window.
  void setMode(uint8_t mode);
  // Registers first to first + count - 1 (the write index wraps after 255) from triples; traced
  // with the CRC of the whole DAC.
  void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb);

  std::optional<uint8_t> readPort(uint16_t port) override;
  // The earliest edge of the retrace pulse after t.
  uint64_t nextEventAfter(uint64_t t) const {
    return t >= askedAt_ && t < nextEvent_ ? nextEvent_ : nextEdgeAfter(t);
  }

  uint8_t mode() const { return mode_; }
  const std::array<uint8_t, 768>& dac() const { return dac_; }
  const uint8_t* window() { return memory_.at(vgaSegment, 0); }

  const VgaState& state() const { return *this; }
  void restore(const VgaState& state) { VgaState::operator=(state); }

 private:
  uint64_t nextEdgeAfter(uint64_t t) const;
  uint8_t readInputStatus();
  uint64_t retraceIndexAt(uint64_t t);

  AddressSpace& memory_;
  const Clock& clock_;
  Trace& trace_;
};

}  // namespace mode13::host
