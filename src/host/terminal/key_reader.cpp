// Keys from a terminal turned into set-1 scan codes: the escape-sequence parser, the kitty
// keyboard protocol's events, and the synthesized releases of legacy terminals.
#include "host/terminal/key_reader.h"

#include <algorithm>
#include <charconv>

#include "host/terminal/key_codes.h"

namespace mode13::host {
namespace {

constexpr char kEscape = 0x1B;
constexpr uint8_t kCtrlC = 0x03;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr size_t kLongestSequence = 64;  // anything longer is not a key report: dropped

enum class KeyEvent { press, repeat, release };

void appendCode(std::vector<uint8_t>& bytes, SetOneCode code, bool release) {
  if ((code & kExtendedKey) != 0) bytes.push_back(0xE0);
  const auto make = static_cast<uint8_t>(code & 0x7F);
  bytes.push_back(release ? static_cast<uint8_t>(make | 0x80) : make);
}

bool isControlKey(SetOneCode code) {
  return code == kPKey || code == kStepKey || code == kStepBackKey || code == kPauseKey;
}

// A press or a repeat sends the make code (a held PC key repeats its make code too). Unless the
// terminal reports the release, one is due when no repeat has come for a while. The terminal's
// own keys are held and let go the same way, but send nothing: a press pauses or resumes, each
// press or repeat of '.' steps, and ',' steps back when pressed and rewinds while held, until it
// is let go.
void keyEvent(KeyReader& reader, SetOneCode code, KeyEvent event, bool releaseReported,
              uint64_t nowNs, KeyReaderOutput& output) {
  if (code == 0 || code >= reader.held.size()) return;
  const bool control = isControlKey(code);
  if (event == KeyEvent::release) {
    if (!reader.held[code]) return;
    reader.held[code] = false;
    reader.releaseDueNs[code] = 0;
    if (!control) appendCode(output.keyBytes, code, true);
    if (code == kStepBackKey) output.controls.push_back(MachineControl::stopRewind);
    return;
  }
  if (control) {
    if (code == kStepKey) {
      output.controls.push_back(MachineControl::step);
    } else if (code == kStepBackKey) {
      const bool held = reader.held[code] || event == KeyEvent::repeat;
      output.controls.push_back(held ? MachineControl::rewind : MachineControl::stepBack);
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
  if (byte == kCtrlZ) {
    ++output.suspends;
    return;
  }
  if (byte == '\r' || byte == '\n') {
    code = kEnter;
  } else if (byte == '\t') {
    code = kTab;
  } else if (byte == 0x7F || byte == 0x08) {
    code = kBackspace;
  } else if (byte >= 0x01 && byte <= 0x1A) {
    code = keyOfAscii(static_cast<uint8_t>('a' + byte - 1));  // Ctrl and a letter
  } else {
    code = keyOfAscii(byte);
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
  if (number == 'z' && (modifiers & kCtrlModifier) != 0) {
    if (event == KeyEvent::press) ++output.suspends;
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
