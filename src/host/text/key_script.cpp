// Parsing of scripted key events into timed port 60h bytes and pause and step requests.
#include "host/text/key_script.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/text/quoting.h"

namespace mode13::host {

namespace {

// Shared by the parser, which writes it into a tap's release, and keyScriptText, which recognises
// a tap by exact equality with it.
constexpr double tapSeconds = 0.1;
// Set in a key's last byte for a release: space is 39h pressed and B9h released.
constexpr uint8_t breakBit = 0x80;
constexpr uint8_t extendedPrefix = 0xE0;

// make is stored without the break bit; extended means that E0h goes before it on the port.
struct NamedKey {
  const char* name;
  uint8_t make;
  bool extended;
};

// Searched by name when parsing and by make and extended when writing, so both the names and the
// make/extended pairs must stay unique. Every make must be below 80h, as the lookups mask or clear
// the break bit.
constexpr NamedKey namedKeys[] = {
    {"esc", 0x01, false}, {"enter", 0x1C, false}, {"space", 0x39, false}, {"up", 0x48, true},
    {"down", 0x50, true}, {"left", 0x4B, true},   {"right", 0x4D, true},
};

// Empty text is refused, which is what rejects ".5" and "2." in the time parsers.
bool allDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

// Twelve digits fit easily in 64 bits, so strtoull cannot overflow on a frame number that passes.
constexpr size_t largestFrameDigits = 12;

// A script's own text in a message: a key file's line may be megabytes long.
std::string echoed(const std::string& text) {
  constexpr size_t longest = 80;
  return quoted(text, longest);
}
constexpr uint64_t nsPerSecond = 1'000'000'000;

// "S.NNNNNNNNN" after the m or p of a door time, read exactly: no rounding through a double.
bool parseDoorTime(const std::string& text, DoorInput* door) {
  // Without a point, find gives npos and substr then takes the whole text as seconds.
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // Nine digits of seconds make at most about 10^18 ns, which fits in 64 bits; a tenth decimal
  // would be finer than a nanosecond.
  if (!allDigits(whole) || whole.size() > 9 ||
      (point != std::string::npos && !allDigits(fraction)) || fraction.size() > 9) {
    return false;
  }
  uint64_t ns = std::strtoull(whole.c_str(), nullptr, 10) * nsPerSecond;
  uint64_t scale = nsPerSecond;
  // Each digit is worth a tenth of the one before. For "2.05" the 0 adds nothing at 100,000,000
  // and the 5 adds 5 x 10,000,000, giving 2,050,000,000 ns.
  for (char c : fraction) {
    scale /= 10;
    ns += static_cast<uint64_t>(c - '0') * scale;
  }
  door->clockNs = ns;
  return true;
}

// On a time that does not parse, *error states the rule it broke.
bool parseTime(const std::string& text, KeyEventTime* at, std::string* error) {
  if (!text.empty() && text[0] == 'f') {
    const std::string digits = text.substr(1);
    at->kind = KeyEventTime::Kind::afterFrame;
    // Bad or overlong digits become frame 0, so the one test below refuses them together with a
    // literal f0.
    at->frame = allDigits(digits) && digits.size() <= largestFrameDigits
                    ? std::strtoull(digits.c_str(), nullptr, 10)
                    : 0;
    if (at->frame >= 1) return true;
    *error = "time " + echoed(text) + " is not fN with N a presented frame from 1 to 999999999999";
    return false;
  }
  at->kind = KeyEventTime::Kind::seconds;
  if (parseSecondsText(text, &at->seconds)) return true;
  *error = "time " + echoed(text) +
           " is neither seconds below 1000000000 (2, 2.5, 2.5s) nor fN (after presented frame N)";
  return false;
}

// Writes *make and *extended only when it returns true.
bool parseKey(const std::string& name, uint8_t* make, bool* extended) {
  for (const NamedKey& key : namedKeys) {
    if (name == key.name) {
      *make = key.make;
      *extended = key.extended;
      return true;
    }
  }
  // Exactly x and two hex digits of either case. The byte is taken as it stands, without a prefix,
  // and may have the break bit set already, as in x9C.
  if (name.size() == 3 && name[0] == 'x' && std::isxdigit(static_cast<unsigned char>(name[1])) &&
      std::isxdigit(static_cast<unsigned char>(name[2]))) {
    *make = static_cast<uint8_t>(std::strtoul(name.c_str() + 1, nullptr, 16));
    *extended = false;
    return true;
  }
  return false;
}

// Nothing returned means that the action is no control, and the callers go on to try it as a key.
std::optional<MachineControl> controlNamed(const std::string& name) {
  if (name == "pause") return MachineControl::togglePause;
  if (name == "step") return MachineControl::step;
  return std::nullopt;
}

// The caller puts the break bit into code; the prefix stays the same for both directions. Up is
// E0h 48h pressed and E0h C8h released.
std::vector<uint8_t> keyBytes(uint8_t code, bool extended) {
  if (extended) return {extendedPrefix, code};
  return {code};
}

// An event at a door time ("m…" or "p…") or a hold: an input log's entry.
bool parseDoorEvent(const std::string& item, const std::string& time, const std::string& action,
                    ScriptedKeys* event, std::string* error) {
  DoorInput door;
  // time must not be empty here; parseScriptItems checks that before calling.
  if (time[0] == 'f') {
    KeyEventTime at;
    std::string why;
    // hold is the one action allowed with a frame time here. The reason from parseTime is dropped
    // in favour of a message that covers both failures.
    if (action != "hold" || !parseTime(time, &at, &why)) {
      *error = "key event " + echoed(item) + ": only fN:hold stands still after a frame";
      return false;
    }
    door.kind = DoorInput::Kind::holdAfterFrame;
    door.framesPresented = at.frame;
    event->door = door;
    return true;
  }
  // A hold at plain seconds also comes this way and is refused: "2:hold" has no digits left after
  // its first character, and "25:hold" fails later because hold is no action at a door time.
  door.whilePaused = time[0] == 'p';
  if (!parseDoorTime(time.substr(1), &door)) {
    *error = "key event " + echoed(item) + ": time " + echoed(time) +
             " is not mS.NNNNNNNNN or pS.NNNNNNNNN (machine time at the door, at most nine "
             "decimals)";
    return false;
  }
  const std::optional<MachineControl> control = controlNamed(action);
  const char sign = action.empty() ? '\0' : action[0];
  uint8_t make = 0;
  bool extended = false;
  if (control) {
    door.kind = DoorInput::Kind::control;
    door.control = *control;
  } else if (action == "close") {
    // A sign is required, so a bare key name is refused: a tap is two inputs at different moments,
    // while a door event carries one clock time.
    door.kind = DoorInput::Kind::end;
  } else if ((sign == '+' || sign == '-') && parseKey(action.substr(1), &make, &extended)) {
    door.kind = DoorInput::Kind::keys;
    // For "-up" this sets the break bit on 48h, and the bytes become E0h C8h.
    door.bytes = keyBytes(sign == '+' ? make : static_cast<uint8_t>(make | breakBit), extended);
  } else {
    *error = "key event " + echoed(item) +
             ": at a door time the action is +KEY, -KEY, pause, step or close";
    return false;
  }
  event->door = door;
  return true;
}

// The last input log's entry read, which the next one's time may not precede: the log's inputs
// came in that order, and a replay takes them in it.
struct DoorOrder {
  // Machine time of the last accepted entry, meaningful only once item is filled.
  uint64_t clockNs = 0;
  // Text of that entry, quoted in the error; empty until the first one is accepted.
  std::string item;
};

bool keepsDoorOrder(const std::string& item, const ScriptedKeys& event, DoorOrder* order,
                    std::string* error) {
  // A hold is placed by frame number and has no clock time to compare, so it neither breaks nor
  // moves the order.
  if (event.door->kind == DoorInput::Kind::holdAfterFrame) return true;
  // Equal times pass, so several inputs may share one moment.
  if (!order->item.empty() && event.door->clockNs < order->clockNs) {
    *error = "key event " + echoed(item) + " comes before " + echoed(order->item) +
             ", the input before it: the times of an input log never go back";
    return false;
  }
  order->clockNs = event.door->clockNs;
  order->item = item;
  return true;
}

// Replaces *events but carries *order on from the caller. On failure *events may hold the items
// parsed before the bad one.
bool parseScriptItems(const std::string& script, std::vector<ScriptedKeys>* events,
                      DoorOrder* order, std::string* error) {
  events->clear();
  size_t start = 0;
  // The <= gives the text after a last comma its own turn, so "2:space," is refused as an empty
  // event, and so is an empty script.
  while (start <= script.size()) {
    size_t end = script.find(',', start);
    if (end == std::string::npos) end = script.size();
    const std::string item = script.substr(start, end - start);
    // Advanced before any of the continue statements below; otherwise they would read the same
    // item again.
    start = end + 1;

    const size_t colon = item.find(':');
    if (item.empty()) {
      *error = "an empty key event (a comma too many); events are AT:ACTION, comma-separated";
      return false;
    }
    if (colon == std::string::npos) {
      *error = "key event " + echoed(item) + " is not AT:ACTION";
      return false;
    }
    const std::string time = item.substr(0, colon);
    std::string action = item.substr(colon + 1);
    // Times starting with m or p, and every hold, belong to the input log's form. The rest,
    // including an empty time, goes to parseTime, which refuses the empty one.
    if (!time.empty() && (time[0] == 'm' || time[0] == 'p' || action == "hold")) {
      ScriptedKeys event;
      if (!parseDoorEvent(item, time, action, &event, error) ||
          !keepsDoorOrder(item, event, order, error)) {
        return false;
      }
      events->push_back(event);
      continue;
    }
    KeyEventTime at;
    std::string why;
    if (!parseTime(time, &at, &why)) {
      *error = "key event " + echoed(item) + ": " + why;
      return false;
    }
    if (const std::optional<MachineControl> control = controlNamed(action)) {
      events->push_back(ScriptedKeys{at, {}, control, std::nullopt});
      continue;
    }
    const char sign = action.empty() ? '\0' : action[0];
    // The sign is kept in `sign` and cut from the name, so parseKey sees the bare key; a lone "+"
    // leaves an empty name and is refused.
    if (sign == '+' || sign == '-') action.erase(0, 1);
    uint8_t make = 0;
    bool extended = false;
    if (!parseKey(action, &make, &extended)) {
      std::string names;
      for (const NamedKey& key : namedKeys) names += std::string(key.name) + " ";
      *error = "key event " + echoed(item) + ": unknown key " + echoed(action) + " (" + names +
               "or xNN with two hex digits; or the action pause or step)";
      return false;
    }
    const auto released = static_cast<uint8_t>(make | breakBit);
    if (sign == '+') {
      events->push_back(ScriptedKeys{at, keyBytes(make, extended), std::nullopt, std::nullopt});
    } else if (sign == '-') {
      events->push_back(ScriptedKeys{at, keyBytes(released, extended), std::nullopt, std::nullopt});
    } else {
      // Without a sign the key is tapped: "2:space" becomes 39h at 2 s and B9h at the same time
      // with a delay of 0.1 s. The list follows the script and not the clock, so in
      // "2:space,2.05:up" the release of space stands before the press of up.
      events->push_back(ScriptedKeys{at, keyBytes(make, extended), std::nullopt, std::nullopt});
      KeyEventTime release = at;
      release.delaySeconds = tapSeconds;
      events->push_back(
          ScriptedKeys{release, keyBytes(released, extended), std::nullopt, std::nullopt});
    }
  }
  return true;
}

}  // namespace

bool parseKeyScript(const std::string& script, std::vector<ScriptedKeys>* events,
                    std::string* error) {
  // Starts empty on every call, so door times are compared only within this one script.
  DoorOrder order;
  return parseScriptItems(script, events, &order, error);
}

bool parseKeyScriptFile(const std::string& text, std::vector<ScriptedKeys>* events,
                        std::string* error) {
  events->clear();
  // One order for the whole file: a door time may not go back from one line to the next either.
  DoorOrder order;
  size_t start = 0;
  // Blank and comment lines are counted too, so the number in an error matches the file. The <
  // means that a final newline adds no extra line.
  for (size_t line = 1; start < text.size(); ++line) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string content = text.substr(start, end - start);
    start = end + 1;
    // The carriage return goes first, as blanks may stand before it. Leading blanks stay, so an
    // indented # is not taken for a comment.
    if (!content.empty() && content.back() == '\r') content.pop_back();
    while (!content.empty() && (content.back() == ' ' || content.back() == '\t')) {
      content.pop_back();
    }
    if (content.empty() || content[0] == '#') continue;
    // parseScriptItems clears its output, so each line is parsed into its own list and appended
    // only when it is good.
    std::vector<ScriptedKeys> lineEvents;
    std::string why;
    if (!parseScriptItems(content, &lineEvents, &order, &why)) {
      *error = "line " + std::to_string(line) + ": " + why;
      return false;
    }
    events->insert(events->end(), lineEvents.begin(), lineEvents.end());
  }
  return true;
}

// The reverse of parseDoorEvent: the items returned, parsed in order, send the same bytes at the
// same time. One input can give several items, as its bytes may hold several keys.
std::vector<std::string> doorInputEvents(const DoorInput& input) {
  if (input.kind == DoorInput::Kind::holdAfterFrame) {
    return {"f" + std::to_string(input.framesPresented) + ":hold"};
  }
  char time[40];
  // The nine-digit padding keeps the value: 2,050,000,000 ns is written as m2.050000000, where an
  // unpadded 50000000 would read back as half a second.
  std::snprintf(time, sizeof time, "%c%" PRIu64 ".%09" PRIu64 ":", input.whilePaused ? 'p' : 'm',
                input.clockNs / nsPerSecond, input.clockNs % nsPerSecond);
  switch (input.kind) {
    case DoorInput::Kind::control:
      return {time + std::string(input.control == MachineControl::step ? "step" : "pause")};
    case DoorInput::Kind::end:
      return {time + std::string("close")};
    default:
      break;
  }
  // Each byte as the key it is where a name says so, else as itself: +xNN sends NN.
  std::vector<std::string> events;
  const std::vector<uint8_t>& bytes = input.bytes;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // An E0h with nothing after it is treated as a byte of its own and written +xE0.
    const bool extended = bytes[i] == extendedPrefix && i + 1 < bytes.size();
    const uint8_t code = extended ? bytes[i + 1] : bytes[i];
    const NamedKey* named = nullptr;
    for (const NamedKey& key : namedKeys) {
      // The break bit is masked off, so a press and its release find the same entry; the bit picks
      // the sign below.
      if (key.make == (code & 0x7F) && key.extended == extended) named = &key;
    }
    if (named != nullptr) {
      events.push_back(time + std::string((code & breakBit) != 0 ? "-" : "+") + named->name);
      // Skips the code byte that was used up together with its prefix.
      if (extended) ++i;
      continue;
    }
    char raw[8];
    // Always with a plus, as a minus would set the break bit. For an extended key without a name
    // only the E0h is written here, and the next turn handles its code: E0h 1Ch becomes +xE0 and
    // +enter, which send the same two bytes.
    std::snprintf(raw, sizeof raw, "+x%02X", bytes[i]);
    events.push_back(time + std::string(raw));
  }
  return events;
}

std::string scriptKeyName(uint8_t make, bool extended) {
  for (const NamedKey& key : namedKeys) {
    if (key.make == (make & 0x7F) && key.extended == extended) return key.name;
  }
  char raw[8];
  std::snprintf(raw, sizeof raw, "x%02X", make & 0x7F);
  return raw;
}

namespace {

// A key's bytes as a script names them: "space" for 39h, "up" for E0h 48h, else "xNN" per byte.
std::string keyNameOfBytes(const std::vector<uint8_t>& bytes, bool release) {
  const bool extended = bytes.size() == 2 && bytes[0] == extendedPrefix;
  if (bytes.size() == 1 || extended) {
    // The break bit is cleared only for a release. A press whose code has it set matches no entry
    // and is left without a name.
    const uint8_t code = bytes.back() & static_cast<uint8_t>(~(release ? breakBit : 0));
    for (const NamedKey& key : namedKeys) {
      if (key.make == code && key.extended == extended) return key.name;
    }
  }
  // Empty tells the callers to write the bytes in hex.
  return "";
}

// Seconds with the fewest decimals that read back as the same number (the tiniest a script can
// write needs some 330).
std::string secondsText(double seconds) {
  constexpr int mostDecimals = 340;
  // The spare 16 characters hold up to nine digits before the point, the point and the ending
  // zero, which suffices for the times below 1000000000 that parseSecondsText accepts.
  char text[mostDecimals + 16];
  // For 2.5 the text without decimals reads back as a different number, and "2.5" reads back
  // equal, so the loop stops there.
  for (int decimals = 0; decimals <= mostDecimals; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    if (std::strtod(text, nullptr) == seconds) break;
  }
  return text;
}

std::string atText(const KeyEventTime& at) {
  if (at.kind == KeyEventTime::Kind::afterFrame) return "f" + std::to_string(at.frame);
  return secondsText(at.seconds);
}

// delaySeconds is left out on purpose of the comparison: a tap's two halves differ in it, and
// keyScriptText checks it separately.
bool sameTime(const KeyEventTime& a, const KeyEventTime& b) {
  return a.kind == b.kind && a.seconds == b.seconds && a.frame == b.frame;
}

// "+space", "-up", "+x9C" for one press or release; raw bytes go one event each.
std::vector<std::string> keyActions(const ScriptedKeys& event) {
  // Needs at least one byte. The last one decides, because the prefix E0h has the high bit set
  // even in a press.
  const bool release = (event.bytes.back() & breakBit) != 0;
  const std::string name = keyNameOfBytes(event.bytes, release);
  if (!name.empty()) return {(release ? "-" : "+") + name};
  std::vector<std::string> actions;
  for (uint8_t byte : event.bytes) {
    char raw[8];
    std::snprintf(raw, sizeof raw, "+x%02X", byte);
    actions.emplace_back(raw);
  }
  return actions;
}

}  // namespace

std::string keyScriptText(const std::vector<ScriptedKeys>& events) {
  std::vector<std::string> items;
  for (size_t i = 0; i < events.size(); ++i) {
    const ScriptedKeys& event = events[i];
    // Door inputs are left out of this text; doorInputEvents writes those.
    if (event.door) continue;
    const std::string at = atText(event.at);
    if (event.control) {
      items.push_back(at + (*event.control == MachineControl::step ? ":step" : ":pause"));
      continue;
    }
    if (event.bytes.empty()) continue;
    // A tap: the press, then its own release 0.1 s later (parseKeyScript makes the two so).
    if (i + 1 < events.size() && !events[i + 1].door && !events[i + 1].control &&
        sameTime(events[i + 1].at, event.at) && events[i + 1].at.delaySeconds == tapSeconds &&
        event.at.delaySeconds == 0) {
      std::vector<uint8_t> released = event.bytes;
      // Rebuilds the release that the parser would make, E0h C8h for E0h 48h. If the next event's
      // bytes differ, the two are written as separate actions.
      released.back() |= breakBit;
      if (events[i + 1].bytes == released) {
        const std::string name = keyNameOfBytes(event.bytes, false);
        char raw[8];
        std::snprintf(raw, sizeof raw, "x%02X", event.bytes.back());
        items.push_back(at + ":" + (name.empty() ? std::string(raw) : name));
        // The release is contained in the tap just written, so it is passed over.
        ++i;
        continue;
      }
    }
    for (const std::string& action : keyActions(event)) items.push_back(at + ":" + action);
  }
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

std::vector<std::string> scriptKeyNames() {
  std::vector<std::string> names;
  for (const NamedKey& key : namedKeys) names.emplace_back(key.name);
  return names;
}

bool parseSecondsText(std::string text, double* seconds) {
  // One trailing s is dropped, from a copy, as text is taken by value.
  if (!text.empty() && text.back() == 's') text.pop_back();
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  // A missing fraction counts as "0" to pass the digit check, while "2." has an empty one and
  // fails.
  const std::string fraction = point == std::string::npos ? "0" : text.substr(point + 1);
  // Checking digits first keeps out what strtod would accept by itself: signs, exponents, hex,
  // "inf" and leading blanks. Nine whole digits keep the value below 1000000000.
  if (!allDigits(whole) || !allDigits(fraction) || whole.size() > 9) return false;
  *seconds = std::strtod(text.c_str(), nullptr);
  return std::isfinite(*seconds);
}

}  // namespace mode13::host
