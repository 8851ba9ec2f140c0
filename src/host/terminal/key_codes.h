// Which set-1 key a terminal's report names: a kitty key number, a legacy sequence's final
// letter or number, or a printable character on a US layout.
#pragma once

#include <array>
#include <cstdint>

#include "host/terminal/key_reader.h"

namespace mode13::host {

inline constexpr SetOneCode kEsc = 0x01;
inline constexpr SetOneCode kBackspace = 0x0E;
inline constexpr SetOneCode kTab = 0x0F;
inline constexpr SetOneCode kEnter = 0x1C;
inline constexpr SetOneCode kSpace = 0x39;
// The terminal's own keys. Pause has no make code of its own in set 1 (it sends a sequence and no
// break): it is kept under a number that no key has.
inline constexpr SetOneCode kPKey = 0x19;
inline constexpr SetOneCode kStepKey = 0x34;      // '.'
inline constexpr SetOneCode kStepBackKey = 0x33;  // ','
inline constexpr SetOneCode kPauseKey = kExtendedKey | 0x7F;

// The key of a printable ASCII character on a US layout, shifted or not (0: none).
SetOneCode keyOfAscii(uint8_t character);
// The key of a kitty key number: a Unicode code point (always unshifted) or a functional number.
SetOneCode keyOfNumber(uint32_t number);
// The key of a legacy CSI or SS3 sequence that ends in a letter.
SetOneCode keyOfFinalLetter(char final);
// The key of CSI number ~.
SetOneCode keyOfTildeNumber(uint32_t number);

}  // namespace mode13::host
