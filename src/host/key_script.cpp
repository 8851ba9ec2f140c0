// Parsing of scripted key events into timed port 60h bytes and pause and step requests.
#include "host/key_script.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "host/quoting.h"

namespace mode13::host {

namespace {

// Turns a script such as 2:up,f30:+esc into events, each holding a time and either a key's bytes
// or a pause or step request. parseKeyScript splits the text at commas and each item at its first
// colon, gives the left part to parseTime and the right to controlNamed, then to parseKey. Events
// keep the script's order, whatever their times. Numbers pass allDigits before the C library
// converts them, which shuts out the signs, blanks and exponents that strtod would take.
constexpr double tapSeconds = 0.1;
constexpr uint8_t breakBit = 0x80;
constexpr uint8_t extendedPrefix = 0xE0;

struct NamedKey {
  const char* name;
  uint8_t make;
  bool extended;
};

constexpr NamedKey namedKeys[] = {
    {"esc", 0x01, false}, {"enter", 0x1C, false}, {"space", 0x39, false}, {"up", 0x48, true},
    {"down", 0x50, true}, {"left", 0x4B, true},   {"right", 0x4D, true},
};

// Empty text fails, so a missing number is not read as 0. The cast is needed because isdigit is
// undefined for a negative char.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

// Twelve digits fit in 64 bits, so strtoull cannot overflow.
constexpr size_t largestFrameDigits = 12;

// On a time that does not parse, *error states the rule it broke.
bool parseTime(const std::string& text, KeyEventTime* at, std::string* error) {
  if (!text.empty() && text[0] == 'f') {
    const std::string digits = text.substr(1);
    at->kind = KeyEventTime::Kind::afterFrame;
    // Bad digits, too many digits and f0 all end as frame 0, which the one test below rejects;
    // f007 passes as frame 7.
    at->frame = allDigits(digits) && digits.size() <= largestFrameDigits
                    ? std::strtoull(digits.c_str(), nullptr, 10)
                    : 0;
    if (at->frame >= 1) return true;
    *error = "time " + quoted(text) + " is not fN with N a presented frame from 1 to 999999999999";
    return false;
  }
  at->kind = KeyEventTime::Kind::seconds;
  if (parseSecondsText(text, &at->seconds)) return true;
  *error = "time " + quoted(text) +
           " is neither seconds below 1000000000 (2, 2.5, 2.5s) nor fN (after presented frame N)";
  return false;
}

bool parseKey(const std::string& name, uint8_t* make, bool* extended) {
  for (const NamedKey& key : namedKeys) {
    if (name == key.name) {
      *make = key.make;
      *extended = key.extended;
      return true;
    }
  }
  // A raw code is sent without the prefix: x48 gives 48h alone, where up gives E0h 48h.
  if (name.size() == 3 && name[0] == 'x' && std::isxdigit(static_cast<unsigned char>(name[1])) &&
      std::isxdigit(static_cast<unsigned char>(name[2]))) {
    *make = static_cast<uint8_t>(std::strtoul(name.c_str() + 1, nullptr, 16));
    *extended = false;
    return true;
  }
  return false;
}

std::optional<MachineControl> controlNamed(const std::string& name) {
  if (name == "pause") return MachineControl::togglePause;
  if (name == "step") return MachineControl::step;
  return std::nullopt;
}

std::vector<uint8_t> keyBytes(uint8_t code, bool extended) {
  if (extended) return {extendedPrefix, code};
  return {code};
}

}  // namespace

// On failure the events of the items before the bad one stay in *events, so callers must go by the
// result.
bool parseKeyScript(const std::string& script, std::vector<ScriptedKeys>* events,
                    std::string* error) {
  events->clear();
  size_t start = 0;
  // At start == size one more, empty item is read: this is how an empty script and a trailing
  // comma become errors.
  while (start <= script.size()) {
    size_t end = script.find(',', start);
    if (end == std::string::npos) end = script.size();
    const std::string item = script.substr(start, end - start);
    start = end + 1;

    const size_t colon = item.find(':');
    if (item.empty()) {
      *error = "an empty key event (a comma too many); events are AT:ACTION, comma-separated";
      return false;
    }
    if (colon == std::string::npos) {
      *error = "key event " + quoted(item) + " is not AT:ACTION";
      return false;
    }
    KeyEventTime at;
    std::string why;
    if (!parseTime(item.substr(0, colon), &at, &why)) {
      *error = "key event " + quoted(item) + ": " + why;
      return false;
    }
    std::string action = item.substr(colon + 1);
    // Tested before a sign is removed, so +pause goes on to parseKey and is refused as an unknown
    // key.
    if (const std::optional<MachineControl> control = controlNamed(action)) {
      events->push_back(ScriptedKeys{at, {}, control});
      continue;
    }
    const char sign = action.empty() ? '\0' : action[0];
    if (sign == '+' || sign == '-') action.erase(0, 1);
    uint8_t make = 0;
    bool extended = false;
    if (!parseKey(action, &make, &extended)) {
      std::string names;
      for (const NamedKey& key : namedKeys) names += std::string(key.name) + " ";
      *error = "key event " + quoted(item) + ": unknown key " + quoted(action) + " (" + names +
               "or xNN with two hex digits; or the action pause or step)";
      return false;
    }
    // The break bit goes on the code, not on the prefix: up is released as E0h C8h.
    const auto released = static_cast<uint8_t>(make | breakBit);
    if (sign == '+') {
      events->push_back(ScriptedKeys{at, keyBytes(make, extended), std::nullopt});
    } else if (sign == '-') {
      events->push_back(ScriptedKeys{at, keyBytes(released, extended), std::nullopt});
    } else {
      events->push_back(ScriptedKeys{at, keyBytes(make, extended), std::nullopt});
      // A tap's release keeps the press's time and adds a delay, so it also works after a frame,
      // whose time in seconds is not known here.
      KeyEventTime release = at;
      release.delaySeconds = tapSeconds;
      events->push_back(ScriptedKeys{release, keyBytes(released, extended), std::nullopt});
    }
  }
  return true;
}

std::vector<std::string> scriptKeyNames() {
  std::vector<std::string> names;
  for (const NamedKey& key : namedKeys) names.emplace_back(key.name);
  return names;
}

bool parseSecondsText(std::string text, double* seconds) {
  if (!text.empty() && text.back() == 's') text.pop_back();
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  // Without a point, "0" stands in so that the digit check passes.
  const std::string fraction = point == std::string::npos ? "0" : text.substr(point + 1);
  if (!allDigits(whole) || !allDigits(fraction) || whole.size() > 9) return false;
  *seconds = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*seconds);
}

}  // namespace mode13::host
