// Fuzzes the key-script parser: it must never crash, every refusal is one line of plain text,
// and every event it accepts is a byte or two for port 60h, or a pause or step, at a time that a
// run can reach.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/key_script.h"

using namespace mode13;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  std::vector<host::ScriptedKeys> events;
  std::string error;
  if (!host::parseKeyScript(script, &events, &error)) {
    fuzz::checkOneLineMessage(error);
    return 0;
  }
  if (events.empty()) fuzz::broken("an accepted script has events", script);
  for (const host::ScriptedKeys& event : events) {
    if (!event.control && (event.bytes.empty() || event.bytes.size() > 2))
      fuzz::broken("one key, one or two bytes", script);
    const host::KeyEventTime& at = event.at;
    if (at.kind == host::KeyEventTime::Kind::afterFrame && at.frame == 0) {
      fuzz::broken("frames count from 1", script);
    }
    if (at.kind == host::KeyEventTime::Kind::seconds &&
        !(std::isfinite(at.seconds) && at.seconds >= 0 && at.seconds < 1e9)) {
      fuzz::broken("seconds are from 0 to below 1000000000", script);
    }
  }
  return 0;
}
