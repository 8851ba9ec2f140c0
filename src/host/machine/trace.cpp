// Writing trace lines, and the CRCs that the frame and palette events carry.
#include "host/machine/trace.h"

#include <cstdio>

#include "host/crc32.h"
#include "host/machine/time.h"

namespace mode13::host {

void Trace::event(const std::string& text) {
  if (!enabled()) return;
  *out_ << formatSeconds(clock_.now()) << ' ' << text << '\n';
}

void Trace::hexEvent(const char* name, uint32_t value, int digits) {
  if (!enabled()) return;
  char text[48];
  std::snprintf(text, sizeof text, "%s %0*X", name, digits, value);
  event(text);
}

void Trace::flush() {
  if (out_ != nullptr) out_->flush();
}

std::string formatSeconds(uint64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(ns / nsPerSecond),
                static_cast<unsigned long long>(ns % nsPerSecond / 1000));
  return text;
}

uint32_t crc32Of(uint32_t crc, const uint8_t* bytes, size_t length) {
  return crc32(crc, bytes, length);
}

}  // namespace mode13::host
