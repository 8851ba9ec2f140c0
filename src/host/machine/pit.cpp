// The interval timer's channel 0: loading a count, and the ticks that fall due under it.
#include "host/machine/pit.h"

#include <cstdio>

namespace mode13::host {

namespace {
constexpr uint16_t channel0Port = 0x40;
constexpr uint16_t modePort = 0x43;
constexpr uint64_t inputHz = 1193182;
}  // namespace

bool Pit::writePort(uint16_t port, uint8_t value) {
  if (port == channel0Port) {
    writeData(value);
    return true;
  }
  if (port == modePort) {
    writeMode(value);
    return true;
  }
  return false;
}

void Pit::updateNextTick() {
  nextTick_ = epoch_ + mulDiv((ticksFired_ + 1) * cycles_, nsPerSecond, inputHz);
  pic_.setRequest(irq, ticksOwed_ > 0 ? 0 : running_ ? nextTick_ : never);
}

void Pit::acknowledge() {
  if (ticksOwed_ > 0) {
    --ticksOwed_;
  } else {
    ++ticksFired_;
  }
  updateNextTick();
}

// A count is loaded: ticks that fell due under the old one are kept, the new count starts now.
void Pit::loadCount(uint32_t divisorValue) {
  cycles_ = divisorValue == 0 ? 65536 : divisorValue;
  epoch_ = clock_.now();
  ticksFired_ = 0;
  running_ = true;
  updateNextTick();
  char text[32];
  std::snprintf(text, sizeof text, "divisor %u", divisorValue);
  trace_.event(text);
}

void Pit::writeMode(uint8_t value) {
  if ((value >> 6) != 0) return;  // channels 1 and 2 drive nothing here
  const uint8_t access = (value >> 4) & 3;
  if (access == 0) return;  // a counter latch: nothing to read back here
  if (running_) {
    const uint64_t t = clock_.now();
    while (nextTick_ <= t) {
      ++ticksFired_;
      ++ticksOwed_;
      updateNextTick();
    }
  }
  running_ = false;  // writing the mode stops the count until the new one is complete
  updateNextTick();
  access_ = access;
  highNext_ = access == 2;
}

void Pit::writeData(uint8_t value) {
  switch (access_) {
    case 1:
      loadCount(value);
      break;
    case 2:
      loadCount(static_cast<uint32_t>(value) << 8);
      break;
    default:
      if (!highNext_) {
        lowByte_ = value;
        highNext_ = true;
      } else {
        highNext_ = false;
        loadCount(lowByte_ | static_cast<uint32_t>(value) << 8);
      }
      break;
  }
}

}  // namespace mode13::host
