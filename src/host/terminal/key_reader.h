// Keys from a terminal: the bytes it sends, kitty keyboard protocol reports (press, repeat and
// release) or legacy bytes and escape sequences (presses only), turned into the set-1 scan-code
// bytes of a PC keyboard with a release for every press, and the terminal's own keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/front_end.h"

namespace mode13::host {

struct KeyReaderTiming {
  // A lone Esc byte is the Esc key once nothing has followed it for this long; before that it may
  // be the start of an escape sequence cut in two by the link.
  uint64_t escapeNs = 100'000'000;
  // A legacy terminal sends no releases, only the press again while a key is held (after the
  // repeat delay, then every 30 to 50 ms): a key is let go when this long passes without one.
  uint64_t releaseNs = 150'000'000;
};

// A key as its set-1 make code, 0x100 added for the keys that send E0h first.
using SetOneCode = uint16_t;
inline constexpr SetOneCode kExtendedKey = 0x100;

struct KeyReader {
  KeyReaderTiming timing;
  // The terminal reports releases (the kitty keyboard protocol with event types is on); until
  // then releases are synthesized.
  bool reportsReleases = false;
  std::string pending;  // an escape sequence not complete yet
  uint64_t pendingSinceNs = 0;
  // Keys the program has been told are down; for a synthesized release, when it falls due
  // (0: the terminal reports the release).
  std::array<bool, 512> held{};
  std::array<uint64_t, 512> releaseDueNs{};
};

// What the bytes meant, beyond keys for the program.
struct KeyReaderOutput {
  std::vector<uint8_t> keyBytes;  // set-1 bytes for port 60h, in order
  // The terminal's own keys, which never reach the program either, as in the window: Pause or P
  // pauses and resumes, '.' steps (and steps on while held).
  std::vector<MachineControl> controls;
  int interrupts = 0;                   // Ctrl+C presses
  int suspends = 0;                     // Ctrl+Z presses
  std::optional<int> keyboardProtocol;  // the flags of an answer to the protocol query CSI ? u
  bool focusLost = false;               // the terminal lost focus (CSI O)
};

// Takes the bytes that arrived at `nowNs`, then does what fell due by then.
void readTerminalBytes(KeyReader& reader, std::string_view bytes, uint64_t nowNs,
                       KeyReaderOutput& output);
// Does what fell due by `nowNs`: a lone Esc, synthesized releases.
void advanceKeyReader(KeyReader& reader, uint64_t nowNs, KeyReaderOutput& output);
// When advanceKeyReader next has something to do, if ever.
std::optional<uint64_t> nextKeyReaderDeadline(const KeyReader& reader);
// Lets go of every key that the program was told is down (focus lost, the end).
void releaseAllTerminalKeys(KeyReader& reader, KeyReaderOutput& output);

}  // namespace mode13::host
