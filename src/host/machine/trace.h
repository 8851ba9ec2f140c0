// The machine's event log: one line per event, "SECONDS EVENT ARGS", seconds of clock time with
// six decimals. Devices write their own events; with no trace stream every call is a no-op.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "host/machine/clock.h"

namespace mode13::host {

class Trace {
 public:
  Trace(std::ostream* out, const Clock& clock) : out_(out), clock_(clock) {}

  bool enabled() const { return out_ != nullptr && !muted_; }
  // While the run runs on to where it went back to, what it does was traced already.
  void mute(bool muted) { muted_ = muted; }
  void event(const std::string& text);
  // "EVENT VALUE" with the value in upper-case hex of that many digits.
  void hexEvent(const char* name, uint32_t value, int digits);
  void flush();

 private:
  std::ostream* out_;
  const Clock& clock_;
  bool muted_ = false;
};

// "SECONDS.MICROS" of a clock time.
std::string formatSeconds(uint64_t ns);

// CRC-32 (as zlib computes it) of the bytes, continuing from crc; 0 starts a new one.
uint32_t crc32Of(uint32_t crc, const uint8_t* bytes, size_t length);

}  // namespace mode13::host
