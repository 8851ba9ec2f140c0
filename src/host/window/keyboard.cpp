// Host keys (SDL scancodes) turned into set-1 scan-code bytes, and the window's hotkeys.
#include "host/window/keyboard.h"

#include <array>
#include <initializer_list>

namespace mode13::host {
namespace {

// The flag is bit 8, just above the code byte, so prefix and code share one 16-bit table entry:
// right Ctrl is 0x11D, code 1Dh with the prefix.
constexpr uint16_t kExtended = 0x100;  // sent as E0h, code

// One row of the table below. setOne holds the make code in its low byte, with kExtended or'ed in
// where the key needs the prefix.
struct KeyEntry {
  SDL_Scancode scancode;
  uint16_t setOne;
};

// Every key of a 104/105-key PC keyboard, plus the Japanese/Brazilian extras and the common
// multimedia keys, as SDL names them (by USB usage) and as the PC keyboard's set 1 numbers them.
// Pause and Print Screen send whole sequences and are handled apart.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    // The ISO key left of Enter sits where the ANSI backslash is and sends the same code.
    {SDL_SCANCODE_NONUSHASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_SYSREQ, 0x54},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},  // the 105th key, between left Shift and Z
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_EQUALS, 0x59},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_F16, 0x67},
    {SDL_SCANCODE_F17, 0x68},
    {SDL_SCANCODE_F18, 0x69},
    {SDL_SCANCODE_F19, 0x6A},
    {SDL_SCANCODE_F20, 0x6B},
    {SDL_SCANCODE_F21, 0x6C},
    {SDL_SCANCODE_F22, 0x6D},
    {SDL_SCANCODE_F23, 0x6E},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},  // Katakana/Hiragana
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},  // Ro
    {SDL_SCANCODE_F24, 0x76},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},  // Henkan
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},  // Muhenkan
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // Yen
    {SDL_SCANCODE_KP_COMMA, 0x7E},

    {SDL_SCANCODE_KP_ENTER, kExtended | 0x1C},
    {SDL_SCANCODE_RCTRL, kExtended | 0x1D},
    {SDL_SCANCODE_KP_DIVIDE, kExtended | 0x35},
    {SDL_SCANCODE_RALT, kExtended | 0x38},
    {SDL_SCANCODE_HOME, kExtended | 0x47},
    {SDL_SCANCODE_UP, kExtended | 0x48},
    {SDL_SCANCODE_PAGEUP, kExtended | 0x49},
    {SDL_SCANCODE_LEFT, kExtended | 0x4B},
    {SDL_SCANCODE_RIGHT, kExtended | 0x4D},
    {SDL_SCANCODE_END, kExtended | 0x4F},
    {SDL_SCANCODE_DOWN, kExtended | 0x50},
    {SDL_SCANCODE_PAGEDOWN, kExtended | 0x51},
    {SDL_SCANCODE_INSERT, kExtended | 0x52},
    {SDL_SCANCODE_DELETE, kExtended | 0x53},
    {SDL_SCANCODE_LGUI, kExtended | 0x5B},
    {SDL_SCANCODE_RGUI, kExtended | 0x5C},
    {SDL_SCANCODE_APPLICATION, kExtended | 0x5D},  // the menu key
    {SDL_SCANCODE_POWER, kExtended | 0x5E},
    {SDL_SCANCODE_SLEEP, kExtended | 0x5F},

    {SDL_SCANCODE_AUDIOPREV, kExtended | 0x10},
    {SDL_SCANCODE_AUDIONEXT, kExtended | 0x19},
    {SDL_SCANCODE_MUTE, kExtended | 0x20},
    {SDL_SCANCODE_AUDIOMUTE, kExtended | 0x20},
    {SDL_SCANCODE_CALCULATOR, kExtended | 0x21},
    {SDL_SCANCODE_AUDIOPLAY, kExtended | 0x22},
    {SDL_SCANCODE_AUDIOSTOP, kExtended | 0x24},
    {SDL_SCANCODE_VOLUMEDOWN, kExtended | 0x2E},
    {SDL_SCANCODE_VOLUMEUP, kExtended | 0x30},
    {SDL_SCANCODE_AC_HOME, kExtended | 0x32},
    {SDL_SCANCODE_AC_SEARCH, kExtended | 0x65},
    {SDL_SCANCODE_AC_BOOKMARKS, kExtended | 0x66},
    {SDL_SCANCODE_AC_REFRESH, kExtended | 0x67},
    {SDL_SCANCODE_AC_STOP, kExtended | 0x68},
    {SDL_SCANCODE_AC_FORWARD, kExtended | 0x69},
    {SDL_SCANCODE_AC_BACK, kExtended | 0x6A},
    {SDL_SCANCODE_COMPUTER, kExtended | 0x6B},
    {SDL_SCANCODE_MAIL, kExtended | 0x6C},
    {SDL_SCANCODE_MEDIASELECT, kExtended | 0x6D},
};

// kKeys turned round at compile time into an array indexed by scancode, so a lookup is a single
// load. Scancodes not listed stay 0, which setOneKey passes on as no key. Two scancodes may share
// a code, as the two mute keys do, but if one scancode were listed twice the later row would win.
constexpr std::array<uint16_t, SDL_NUM_SCANCODES> kSetOneByScancode = [] {
  std::array<uint16_t, SDL_NUM_SCANCODES> table{};
  for (const KeyEntry& entry : kKeys) table[entry.scancode] = entry.setOne;
  return table;
}();

// Pause has no break and no typematic repeat: the whole sequence goes out at the press. With
// Ctrl held the keyboard sends Break instead.
constexpr std::initializer_list<uint8_t> kPauseBytes = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
// Make and break together (46h, then C6h), so nothing remains to be sent at the release, just as
// with the plain Pause sequence.
constexpr std::initializer_list<uint8_t> kCtrlBreakBytes = {0xE0, 0x46, 0xE0, 0xC6};

// Tests a left and right modifier pair by what the program has been told is down, not by the
// host's own modifier state, so the sequences chosen from it agree with the bytes already sent.
bool held(const KeyboardState& state, SDL_Scancode a, SDL_Scancode b) {
  return state.held.test(a) || state.held.test(b);
}

void append(std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> sequence) {
  bytes.insert(bytes.end(), sequence);
}

// A break is the make code with bit 7 set, behind the same prefix: keypad Enter goes out as E0 1C
// and comes back as E0 9C. The code must not be 0, or a release would emit a stray 80h; pressKey
// keeps such keys out of held.
void appendCode(std::vector<uint8_t>& bytes, SetOneKey key, bool released) {
  if (key.extended) bytes.push_back(0xE0);
  bytes.push_back(released ? static_cast<uint8_t>(key.code | 0x80) : key.code);
}

// The caller passes the form in rather than having it worked out here, because the modifiers may
// have changed between the press and the release.
void appendPrintScreen(std::vector<uint8_t>& bytes, KeyboardState::PrintScreenForm form,
                       bool released) {
  using Form = KeyboardState::PrintScreenForm;
  switch (form) {
    case Form::plain:
      // With no modifier down the keyboard wraps the key in a fake left Shift.
      if (released) {
        // The break undoes the make in reverse order: the key itself first (B7h), then the fake
        // Shift (AAh).
        append(bytes, {0xE0, 0xB7, 0xE0, 0xAA});
      } else {
        append(bytes, {0xE0, 0x2A, 0xE0, 0x37});
      }
      return;
    case Form::shifted:  // Shift or Ctrl down; Alt turns the key into SysRq
      if (released) {
        append(bytes, {0xE0, 0xB7});
      } else {
        append(bytes, {0xE0, 0x37});
      }
      return;
    case Form::sysRq:
      // SysRq has a one-byte code without the prefix; D4h is 54h with the break bit set.
      bytes.push_back(released ? 0xD4 : 0x54);
      return;
  }
}

}  // namespace

SetOneKey setOneKey(SDL_Scancode scancode) {
  // The scancode indexes the table directly, so anything outside it has to be answered here, with
  // code 0.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return {};
  const uint16_t entry = kSetOneByScancode[scancode];
  // Splits the entry again: 0x148 for the Up arrow gives code 48h, extended. Pause and Print
  // Screen have no entry and give code 0, which is why pressKey must deal with them before it
  // comes here.
  return {static_cast<uint8_t>(entry & 0xFF), (entry & kExtended) != 0};
}

// Depends only on its arguments; which presses and repeats count is decided in keyPressed. Alt
// matters for the two Enter keys alone, and the other hotkeys answer with or without it.
HostHotkey hostHotkey(SDL_Scancode scancode, bool altHeld) {
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      // Without Alt, Enter is an ordinary key and goes on to the program.
      return altHeld ? HostHotkey::toggleFullscreen : HostHotkey::none;
    case SDL_SCANCODE_F11:
      return HostHotkey::toggleFullscreen;
    case SDL_SCANCODE_F12:
      return HostHotkey::screenshot;
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_P:
      return HostHotkey::togglePause;
    case SDL_SCANCODE_PERIOD:
      return HostHotkey::step;
    case SDL_SCANCODE_COMMA:
      return HostHotkey::stepBack;
    case SDL_SCANCODE_F10:
      return HostHotkey::record;
    case SDL_SCANCODE_C:
      return HostHotkey::toggleLook;
    default:
      return HostHotkey::none;
  }
}

// Appends to bytes without clearing them, so several events can gather in one buffer. Whether this
// is a repeat is read from held, not told by the caller, so held must be set only after that test.
void pressKey(KeyboardState& state, SDL_Scancode scancode, std::vector<uint8_t>& bytes) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
  const bool repeat = state.held.test(scancode);
  if (scancode == SDL_SCANCODE_PAUSE) {
    if (repeat) return;
    if (held(state, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL)) {
      append(bytes, kCtrlBreakBytes);
    } else {
      append(bytes, kPauseBytes);
    }
    // Marked as down although its breaks are already sent: the mark is what stops the host's
    // repeats from sending the sequence again.
    state.held.set(scancode);
    return;
  }
  if (scancode == SDL_SCANCODE_PRINTSCREEN) {
    using Form = KeyboardState::PrintScreenForm;
    // The form is settled at the first press and kept for the repeats, so a modifier that changes
    // while the key is down cannot split make and break into different forms.
    if (!repeat) {
      // Alt is tested first and wins over Shift and Ctrl: Alt+Shift+Print Screen sends 54h.
      if (held(state, SDL_SCANCODE_LALT, SDL_SCANCODE_RALT)) {
        state.printScreenForm = Form::sysRq;
      } else if (held(state, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT) ||
                 held(state, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL)) {
        state.printScreenForm = Form::shifted;
      } else {
        state.printScreenForm = Form::plain;
      }
    }
    appendPrintScreen(bytes, state.printScreenForm, false);
    state.held.set(scancode);
    return;
  }
  const SetOneKey key = setOneKey(scancode);
  // Returning before held is set means the release of a key without a code is silent too.
  if (key.code == 0) return;
  appendCode(bytes, key, false);
  state.held.set(scancode);
}

void releaseKey(KeyboardState& state, SDL_Scancode scancode, std::vector<uint8_t>& bytes) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES || !state.held.test(scancode)) return;
  // Cleared before the special cases below, so Pause can be pressed afresh even though its release
  // sends nothing.
  state.held.reset(scancode);
  if (scancode == SDL_SCANCODE_PAUSE) return;
  if (scancode == SDL_SCANCODE_PRINTSCREEN) {
    // Uses the form stored at the press: if Alt is let go before Print Screen, the break is still
    // D4h.
    appendPrintScreen(bytes, state.printScreenForm, true);
    return;
  }
  appendCode(bytes, setOneKey(scancode), true);
}

// Breaks go out in scancode order, not in the order of the presses; releaseKey skips the keys that
// are not down.
void releaseAllKeys(KeyboardState& state, std::vector<uint8_t>& bytes) {
  for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
    releaseKey(state, static_cast<SDL_Scancode>(scancode), bytes);
  }
  // These keys are forgotten without any bytes, as the program was not told of them.
  state.heldByWindow.reset();
}

// A key belongs to the window or to the program from its press to its release. The two sets are
// asked first, and only a key in neither is judged as a new press, so changing modifiers cannot
// move a key from one owner to the other.
HostHotkey keyPressed(KeyboardState& state, SDL_Scancode scancode, bool altHeld, bool repeat,
                      std::vector<uint8_t>& bytes) {
  // Must come before the bitset tests, since test() throws for a position out of range.
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return HostHotkey::none;
  if (state.heldByWindow.test(scancode)) {
    // Held, . steps on frame after frame, and , plays the run backwards.
    const HostHotkey hotkey = hostHotkey(scancode, altHeld);
    if (!repeat) return HostHotkey::none;
    if (hotkey == HostHotkey::step) return hotkey;
    return hotkey == HostHotkey::stepBack ? HostHotkey::rewind : HostHotkey::none;
  }
  // A key the program saw pressed stays the program's, whatever modifiers join it.
  if (state.held.test(scancode)) {
    // With Enter held and Alt pressed afterwards, the repeats still reach the program as 1Ch
    // instead of toggling fullscreen.
    pressKey(state, scancode, bytes);
    return HostHotkey::none;
  }
  const HostHotkey hotkey = hostHotkey(scancode, altHeld);
  if (hotkey == HostHotkey::none) {
    pressKey(state, scancode, bytes);
    return HostHotkey::none;
  }
  // Claimed even when the event is a repeat, as when releaseAllKeys has run while the key stayed
  // down. That first repeat then does nothing, so a held F11 does not toggle fullscreen again.
  state.heldByWindow.set(scancode);
  return repeat ? HostHotkey::none : hotkey;
}

HostHotkey keyReleased(KeyboardState& state, SDL_Scancode scancode, std::vector<uint8_t>& bytes) {
  if (scancode >= 0 && scancode < SDL_NUM_SCANCODES && state.heldByWindow.test(scancode)) {
    state.heldByWindow.reset(scancode);
    // Alt can be passed as false because the step-back key does not depend on it. stopRewind is
    // returned after a short tap too, with no rewind before it, so the window must accept it on
    // its own.
    const bool stepsBack = hostHotkey(scancode, false) == HostHotkey::stepBack;
    return stepsBack ? HostHotkey::stopRewind : HostHotkey::none;
  }
  // Also takes scancodes out of range, which releaseKey ignores.
  releaseKey(state, scancode, bytes);
  return HostHotkey::none;
}

}  // namespace mode13::host
