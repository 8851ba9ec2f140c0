// How a device meets the machine's core on the bus: the I/O ports it answers. A device on an
// interrupt line also raises requests on it (see Pic); one that changes by itself is asked when it
// next does in Machine::Impl::nextEventAfter.
#pragma once

#include <cstdint>
#include <optional>

namespace mode13::host {

class Device {
 public:
  virtual ~Device() = default;

  // An OUT to a port; false when the device does not answer it.
  virtual bool writePort(uint16_t /*port*/, uint8_t /*value*/) { return false; }
  // An IN from a port; nothing when the device does not answer it.
  virtual std::optional<uint8_t> readPort(uint16_t /*port*/) { return std::nullopt; }
};

// A device wired to an interrupt line of the interrupt controller.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;

  // The controller takes the request on the line in: the device moves on to its next one (the
  // timer counts the tick, the keyboard controller latches the byte at port 60h) and says when
  // that one waits from.
  virtual void acknowledge() = 0;
};

}  // namespace mode13::host
