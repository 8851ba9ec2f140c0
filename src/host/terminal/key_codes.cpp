// The set-1 keys of terminal reports: kitty's functional key numbers, legacy sequences and US
// layout characters.
#include "host/terminal/key_codes.h"

namespace mode13::host {

namespace {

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

}  // namespace

SetOneCode keyOfAscii(uint8_t character) {
  return character < kAsciiKeys.size() ? kAsciiKeys[character] : 0;
}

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

}  // namespace mode13::host
