// Host keys (SDL scancodes) turned into the set-1 scan-code bytes that a PC keyboard sends, and
// the window's own hotkeys, which never reach the program.
#pragma once

#include <SDL_scancode.h>

#include <bitset>
#include <cstdint>
#include <vector>

namespace mode13::host {

// A key's set-1 make code (0: the key has none); extended keys send E0h before it.
struct SetOneKey {
  uint8_t code = 0;
  bool extended = false;
};
SetOneKey setOneKey(SDL_Scancode scancode);

enum class HostHotkey {
  none,
  toggleFullscreen,
  screenshot,
  togglePause,
  step,
  stepBack,
  rewind,      // the step-back key held: its repeats
  stopRewind,  // and let go
  record,
  toggleLook,
};
HostHotkey hostHotkey(SDL_Scancode scancode, bool altHeld);

// The keys the program has been told are down, so that every make gets its break and focus loss
// can let go of all of them.
struct KeyboardState {
  std::bitset<SDL_NUM_SCANCODES> held;
  // Keys pressed as a window hotkey: their repeats and their release stay with the window too,
  // even when the modifier that made them a hotkey is let go first.
  std::bitset<SDL_NUM_SCANCODES> heldByWindow;
  // Print Screen sends one of three sequences depending on the modifiers at the press; its break
  // has to match the make that was sent.
  enum class PrintScreenForm : uint8_t { plain, shifted, sysRq } printScreenForm{};
};

// A press, or a typematic repeat of a held key (the make code again).
void pressKey(KeyboardState& state, SDL_Scancode scancode, std::vector<uint8_t>& bytes);
// Nothing is sent for a key that was never sent pressed.
void releaseKey(KeyboardState& state, SDL_Scancode scancode, std::vector<uint8_t>& bytes);
void releaseAllKeys(KeyboardState& state, std::vector<uint8_t>& bytes);

// A key event as the window receives it: either the window's own hotkey, returned for the window
// to act on (once, not on repeats, but for the step key, which steps on while held, and the
// step-back key, whose repeats rewind until it is let go), or bytes for the program. A key that
// went down as a hotkey sends nothing at all until it is released.
HostHotkey keyPressed(KeyboardState& state, SDL_Scancode scancode, bool altHeld, bool repeat,
                      std::vector<uint8_t>& bytes);
HostHotkey keyReleased(KeyboardState& state, SDL_Scancode scancode, std::vector<uint8_t>& bytes);

}  // namespace mode13::host
