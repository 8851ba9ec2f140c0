// Fuzzes the key-script parser: it must never crash, every refusal is one line of plain text,
// and every event it accepts is a byte or two for port 60h, or a pause or step, at a time that a
// run can reach; an input log's entries read back as they are written.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "host/text/key_script.h"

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
    // An input log's entry: a key of one or two bytes, a pause, step or close at a machine time
    // below 1000000000 s, or a hold after a frame from 1; and it reads back as it was written.
    if (const auto& door = event.door) {
      using Kind = host::DoorInput::Kind;
      if (door->kind == Kind::keys && (door->bytes.empty() || door->bytes.size() > 2)) {
        fuzz::broken("an input log's key is one or two bytes", script);
      }
      if (door->kind == Kind::holdAfterFrame
              ? door->framesPresented == 0
              : door->clockNs >= 1'000'000'000ull * 1'000'000'000ull) {
        fuzz::broken("an input log's time is a frame from 1 or below 1000000000 s", script);
      }
      std::vector<host::ScriptedKeys> again;
      std::string why;
      for (const std::string& text : host::doorInputEvents(*door)) {
        if (!host::parseKeyScript(text, &again, &why) || again.size() != 1 || !again[0].door ||
            again[0].door->clockNs != door->clockNs ||
            again[0].door->whilePaused != door->whilePaused || again[0].door->kind != door->kind) {
          fuzz::broken("an input log's event reads back as it was written", script);
        }
      }
      continue;
    }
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
