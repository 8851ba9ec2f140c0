// Keys from a terminal turned into set-1 scan codes: the escape-sequence parser, the kitty
// keyboard protocol's key numbers, and the synthesized releases of legacy terminals.
#include "host/terminal/key_reader.h"

#include <algorithm>
#include <charconv>

namespace mode13::host {
namespace {

constexpr char kEscape = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr size_t kLongestSequence = 64;  // anything longer is not a key report: dropped

constexpr SetOneCode kEsc = 0x01;
constexpr SetOneCode kBackspace = 0x0E;
constexpr SetOneCode kTab = 0x0F;
constexpr SetOneCode kEnter = 0x1C;
constexpr SetOneCode kSpace = 0x39;
constexpr SetOneCode kKeypadEnter = kExtendedKey | 0x1C;
constexpr SetOneCode kUp = kExtendedKey | 0x48;
constexpr SetOneCode kDown = kExtendedKey | 0x50;
constexpr SetOneCode kLeft = kExtendedKey | 0x4B;
constexpr SetOneCode kRight = kExtendedKey | 0x4D;
constexpr SetOneCode kHome = kExtendedKey | 0x47;
constexpr SetOneCode kEnd = kExtendedKey | 0x4F;
constexpr SetOneCode kPageUp = kExtendedKey | 0x49;
constexpr SetOneCode kPageDown = kExtendedKey | 0x51;
constexpr SetOneCode kInsert = kExtendedKey | 0x52;
constexpr SetOneCode kDelete = kExtendedKey | 0x53;
constexpr SetOneCode kKeypad5 = 0x4C;
constexpr SetOneCode kF1 = 0x3B;  // F1 to F10 follow on; F11 and F12 are apart
constexpr SetOneCode kF11 = 0x57;
constexpr SetOneCode kF12 = 0x58;
// The terminal's own keys. Pause has no make code of its own in set 1 (it sends a sequence and no
// break): it is kept under a number that no key has.
constexpr SetOneCode kPKey = 0x19;
constexpr SetOneCode kStepKey = 0x34;  // '.'
constexpr SetOneCode kPauseKey = kExtendedKey | 0x7F;

// The key of a printable ASCII character on a US layout, shifted or not (0: none).
constexpr std::array<uint8_t, 128> kAsciiKeys = [] {
  std::array<uint8_t, 128> keys{};
  const auto row = [&keys](const char* plain, const char* shifted, uint8_t firstCode) {
    for (int i = 0; plain[i] != '\0'; ++i) {
      keys[static_cast<uint8_t>(plain[i])] = static_cast<uint8_t>(firstCode + i);
      keys[static_cast<uint8_t>(shifted[i])] = static_cast<uint8_t>(firstCode + i);
    }
  };
  row("1234567890-=", "!@#$%^&*()_+", 0x02);
  row("qwertyuiop[]", "QWERTYUIOP{}", 0x10);
  row("asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E);
  row("\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B);
  keys[' '] = kSpace;
  return keys;
}();

// The keys of the kitty keyboard protocol's functional numbers (Unicode private use area).
struct FunctionalKey {
  uint32_t number;
  SetOneCode code;
};
constexpr FunctionalKey kFunctionalKeys[] = {
    {57358, 0x3A},                 // caps lock
    {57359, 0x46},                 // scroll lock
    {57360, 0x45},                 // num lock
    {57362, kPauseKey},            // pause
    {57363, kExtendedKey | 0x5D},  // menu
    {57376, 0x64},                 // F13 to F23 follow on
    {57377, 0x65},
    {57378, 0x66},
    {57379, 0x67},
    {57380, 0x68},
    {57381, 0x69},
    {57382, 0x6A},
    {57383, 0x6B},
    {57384, 0x6C},
    {57385, 0x6D},
    {57386, 0x6E},
    {57387, 0x76},  // F24
    {57399, 0x52},  // keypad 0 to 9
    {57400, 0x4F},
    {57401, 0x50},
    {57402, 0x51},
    {57403, 0x4B},
    {57404, 0x4C},
    {57405, 0x4D},
    {57406, 0x47},
    {57407, 0x48},
    {57408, 0x49},
    {57409, 0x53},                 // keypad decimal
    {57410, kExtendedKey | 0x35},  // keypad divide
    {57411, 0x37},                 // keypad multiply
    {57412, 0x4A},                 // keypad subtract
    {57413, 0x4E},                 // keypad add
    {57414, kKeypadEnter},
    {57415, 0x59},  // keypad equal
    {57417, 0x4B},  // keypad left, right, up, down, page up, page down, home, end, insert,
    {57418, 0x4D},  // delete and begin: the keypad's own keys with Num Lock off
    {57419, 0x48},
    {57420, 0x50},
    {57421, 0x49},
    {57422, 0x51},
    {57423, 0x47},
    {57424, 0x4F},
    {57425, 0x52},
    {57426, 0x53},
    {57427, kKeypad5},
    {57441, 0x2A},                 // left shift
    {57442, 0x1D},                 // left control
    {57443, 0x38},                 // left alt
    {57444, kExtendedKey | 0x5B},  // left super
    {57447, 0x36},                 // right shift
    {57448, kExtendedKey | 0x1D},  // right control
    {57449, kExtendedKey | 0x38},  // right alt
    {57450, kExtendedKey | 0x5C},  // right super
};

// The key of a kitty key number: a Unicode code point (always unshifted) or a functional number.
SetOneCode keyOfNumber(uint32_t number) {
  switch (number) {
    case 27:
      return kEsc;
    case 13:
      return kEnter;
    case 9:
      return kTab;
    case 127:
    case 8:
      return kBackspace;
    default:
      break;
  }
  if (number < kAsciiKeys.size()) return kAsciiKeys[number];
  for (const FunctionalKey& key : kFunctionalKeys) {
    if (key.number == number) return key.code;
  }
  return 0;
}

// The key of a legacy CSI or SS3 sequence that ends in a letter.
SetOneCode keyOfFinalLetter(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'E':
      return kKeypad5;
    case 'M':
      return kKeypadEnter;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<SetOneCode>(kF1 + (final - 'P'));
    default:
      return 0;
  }
}

// The key of CSI number ~.
SetOneCode keyOfTildeNumber(uint32_t number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<SetOneCode>(kF1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<SetOneCode>(kF1 + 5 + (number - 17));
    case 23:
      return kF11;
    case 24:
      return kF12;
    case 57427:
      return kKeypad5;
    default:
      return 0;
  }
}

enum class KeyEvent { press, repeat, release };

void appendCode(std::vector<uint8_t>& bytes, SetOneCode code, bool release) {
  if ((code & kExtendedKey) != 0) bytes.push_back(0xE0);
  const auto make = static_cast<uint8_t>(code & 0x7F);
  bytes.push_back(release ? static_cast<uint8_t>(make | 0x80) : make);
}

bool isControlKey(SetOneCode code) {
  return code == kPKey || code == kStepKey || code == kPauseKey;
}

// A press or a repeat sends the make code (a held PC key repeats its make code too). Unless the
// terminal reports the release, one is due when no repeat has come for a while. The terminal's
// own keys are held and let go the same way, but send nothing: a press pauses or resumes, and
// each press or repeat of '.' steps.
void keyEvent(KeyReader& reader, SetOneCode code, KeyEvent event, bool releaseReported,
              uint64_t nowNs, KeyReaderOutput& output) {
  if (code == 0 || code >= reader.held.size()) return;
  const bool control = isControlKey(code);
  if (event == KeyEvent::release) {
    if (!reader.held[code]) return;
    reader.held[code] = false;
    reader.releaseDueNs[code] = 0;
    if (!control) appendCode(output.keyBytes, code, true);
    return;
  }
  if (control) {
    if (code == kStepKey) {
      output.controls.push_back(MachineControl::step);
    } else if (!reader.held[code]) {
      output.controls.push_back(MachineControl::togglePause);
    }
  } else {
    appendCode(output.keyBytes, code, false);
  }
  reader.held[code] = true;
  reader.releaseDueNs[code] = releaseReported ? 0 : nowNs + reader.timing.releaseNs;
}

// One byte outside an escape sequence, or after a lone Esc (Alt and the key: the key).
void plainByte(KeyReader& reader, uint8_t byte, uint64_t nowNs, KeyReaderOutput& output) {
  SetOneCode code = 0;
  if (byte == kCtrlC) {
    ++output.interrupts;
    return;
  }
  if (byte == '\r' || byte == '\n') {
    code = kEnter;
  } else if (byte == '\t') {
    code = kTab;
  } else if (byte == 0x7F || byte == 0x08) {
    code = kBackspace;
  } else if (byte >= 0x01 && byte <= 0x1A) {
    code = kAsciiKeys['a' + byte - 1];  // Ctrl and a letter
  } else if (byte < kAsciiKeys.size()) {
    code = kAsciiKeys[byte];
  }
  // Bytes of other UTF-8 characters have no key on a PC keyboard's US layout.
  keyEvent(reader, code, KeyEvent::press, false, nowNs, output);
}

// The numbers of one field of CSI parameters: "97:65" gives 97 and 65; empty subfields are 0.
struct Field {
  uint32_t first = 0;
  uint32_t second = 0;
  bool present = false;
};

std::array<Field, 3> parseFields(std::string_view parameters) {
  std::array<Field, 3> fields{};
  size_t field = 0;
  size_t sub = 0;
  size_t at = 0;
  while (at <= parameters.size() && field < fields.size()) {
    size_t end = at;
    while (end < parameters.size() && parameters[end] >= '0' && parameters[end] <= '9') ++end;
    uint32_t value = 0;
    if (end > at) {
      std::from_chars(parameters.data() + at, parameters.data() + end, value);
      fields[field].present = true;
    }
    if (sub == 0) fields[field].first = value;
    if (sub == 1) fields[field].second = value;
    if (end >= parameters.size()) break;
    if (parameters[end] == ':') {
      ++sub;
    } else {
      ++field;
      sub = 0;
    }
    at = end + 1;
  }
  return fields;
}

// A complete CSI sequence: ESC [ parameters final.
void csiSequence(KeyReader& reader, std::string_view sequence, uint64_t nowNs,
                 KeyReaderOutput& output) {
  const char final = sequence.back();
  std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  if (!parameters.empty() && parameters.front() == '?') {
    if (final == 'u') {
      uint32_t flags = 0;
      std::from_chars(parameters.data() + 1, parameters.data() + parameters.size(), flags);
      output.keyboardProtocol = static_cast<int>(flags);
    }
    return;
  }
  if (!parameters.empty() && (parameters.front() < '0' || parameters.front() > ';')) return;
  const std::array<Field, 3> fields = parseFields(parameters);
  const uint32_t modifiers = fields[1].present && fields[1].first > 0 ? fields[1].first - 1 : 0;
  KeyEvent event = KeyEvent::press;
  if (fields[1].second == 2) event = KeyEvent::repeat;
  if (fields[1].second == 3) event = KeyEvent::release;

  SetOneCode code = 0;
  uint32_t number = fields[0].first;
  if (final == 'u') {
    code = keyOfNumber(number);
  } else if (final == '~') {
    // xterm's modifyOtherKeys form: CSI 27 ; modifiers ; key ~
    if (number == 27 && fields[2].present) {
      number = fields[2].first;
      code = keyOfNumber(number);
    } else {
      number = 0;
      code = keyOfTildeNumber(fields[0].first);
    }
  } else if (final == 'Z') {
    code = kTab;  // Shift+Tab
    number = 0;
  } else if (final == 'O' && parameters.empty()) {
    output.focusLost = true;
    return;
  } else {
    number = 0;
    code = keyOfFinalLetter(final);
  }
  constexpr uint32_t kCtrlModifier = 0b100;
  if (number == 'c' && (modifiers & kCtrlModifier) != 0) {
    if (event == KeyEvent::press) ++output.interrupts;
    return;
  }
  keyEvent(reader, code, event, reader.reportsReleases, nowNs, output);
}

enum class SequenceState { incomplete, complete, broken };

// Where the escape sequence in `pending` stands after its newest byte.
SequenceState sequenceState(std::string_view pending) {
  if (pending.size() < 2) return SequenceState::incomplete;
  if (pending[1] == '[') {
    if (pending.size() == 2) return SequenceState::incomplete;
    const auto last = static_cast<uint8_t>(pending.back());
    if (last >= 0x40 && last <= 0x7E) return SequenceState::complete;
    if (last >= 0x20 && last <= 0x3F && pending.size() < kLongestSequence) {
      return SequenceState::incomplete;
    }
    return SequenceState::broken;
  }
  if (pending[1] == 'O') {
    return pending.size() == 2 ? SequenceState::incomplete : SequenceState::complete;
  }
  return SequenceState::complete;  // Esc and one byte
}

void escapeByte(KeyReader& reader, char byte, uint64_t nowNs, KeyReaderOutput& output) {
  reader.pending += byte;
  switch (sequenceState(reader.pending)) {
    case SequenceState::incomplete:
      return;
    case SequenceState::broken:
      // Whatever it was, it is no key; a new Esc in it starts over.
      reader.pending.clear();
      if (byte == kEscape) {
        reader.pending = byte;
        reader.pendingSinceNs = nowNs;
      }
      return;
    case SequenceState::complete:
      break;
  }
  const std::string sequence = reader.pending;
  reader.pending.clear();
  if (sequence[1] == '[') {
    csiSequence(reader, sequence, nowNs, output);
  } else if (sequence[1] == 'O') {
    keyEvent(reader, keyOfFinalLetter(sequence[2]), KeyEvent::press, false, nowNs, output);
  } else if (sequence[1] == kEscape) {
    // Esc, then the start of whatever comes next.
    keyEvent(reader, kEsc, KeyEvent::press, false, nowNs, output);
    reader.pending = kEscape;
    reader.pendingSinceNs = nowNs;
  } else {
    plainByte(reader, static_cast<uint8_t>(sequence[1]), nowNs, output);
  }
}

// An escape sequence that stopped short: a lone Esc is the key; Esc [ and Esc O are Alt and the
// key; anything longer is dropped.
void resolvePendingEscape(KeyReader& reader, uint64_t nowNs, KeyReaderOutput& output) {
  if (reader.pending.empty() || nowNs - reader.pendingSinceNs < reader.timing.escapeNs) return;
  const std::string sequence = reader.pending;
  reader.pending.clear();
  if (sequence.size() == 1) {
    keyEvent(reader, kEsc, KeyEvent::press, false, nowNs, output);
  } else if (sequence.size() == 2) {
    plainByte(reader, static_cast<uint8_t>(sequence[1] == 'O' ? 'o' : sequence[1]), nowNs, output);
  }
}

void releasesDue(KeyReader& reader, uint64_t nowNs, KeyReaderOutput& output) {
  for (size_t code = 0; code < reader.held.size(); ++code) {
    const uint64_t due = reader.releaseDueNs[code];
    if (reader.held[code] && due != 0 && due <= nowNs) {
      keyEvent(reader, static_cast<SetOneCode>(code), KeyEvent::release, false, nowNs, output);
    }
  }
}

}  // namespace

void readTerminalBytes(KeyReader& reader, std::string_view bytes, uint64_t nowNs,
                       KeyReaderOutput& output) {
  resolvePendingEscape(reader, nowNs, output);
  for (const char byte : bytes) {
    if (!reader.pending.empty()) {
      escapeByte(reader, byte, nowNs, output);
    } else if (byte == kEscape) {
      reader.pending = byte;
      reader.pendingSinceNs = nowNs;
    } else {
      plainByte(reader, static_cast<uint8_t>(byte), nowNs, output);
    }
  }
  releasesDue(reader, nowNs, output);
}

void advanceKeyReader(KeyReader& reader, uint64_t nowNs, KeyReaderOutput& output) {
  resolvePendingEscape(reader, nowNs, output);
  releasesDue(reader, nowNs, output);
}

std::optional<uint64_t> nextKeyReaderDeadline(const KeyReader& reader) {
  std::optional<uint64_t> next;
  if (!reader.pending.empty()) next = reader.pendingSinceNs + reader.timing.escapeNs;
  for (size_t code = 0; code < reader.held.size(); ++code) {
    const uint64_t due = reader.releaseDueNs[code];
    if (reader.held[code] && due != 0) next = next ? std::min(*next, due) : due;
  }
  return next;
}

void releaseAllTerminalKeys(KeyReader& reader, KeyReaderOutput& output) {
  for (size_t code = 0; code < reader.held.size(); ++code) {
    if (reader.held[code]) {
      keyEvent(reader, static_cast<SetOneCode>(code), KeyEvent::release, false, 0, output);
    }
  }
}

}  // namespace mode13::host
