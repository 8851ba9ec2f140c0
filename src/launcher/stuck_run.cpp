// The message of a run ended for never going on, in the key script's own names of keys.
#include "launcher/stuck_run.h"

#include <cmath>

#include "host/text/key_script.h"

namespace mode13::launcher {

namespace {

constexpr uint8_t spaceMake = 0x39;

// Only ever sets *spaceHeld to true, so the caller must start it at false; an empty list would
// give just " are held".
std::string heldKeys(const std::vector<uint8_t>& codes, bool* spaceHeld) {
  std::string names;
  size_t count = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    // 0xE0 and the byte after it are one key, so E0 48 39 counts as two keys; an 0xE0 in last
    // place is named as a plain code.
    const bool extended = codes[i] == 0xE0 && i + 1 < codes.size();
    if (extended) ++i;
    if (!extended && codes[i] == spaceMake) *spaceHeld = true;
    names += (names.empty() ? "" : ", ") + host::scriptKeyName(codes[i], extended);
    ++count;
  }
  return names + (count == 1 ? " is held" : " are held");
}

}  // namespace

std::string stuckRunMessage(const host::StuckRun& stuck, std::optional<uint64_t> framesOption) {
  const std::string frame = std::to_string(stuck.awaitedFrame);
  std::string waiting;
  // Zero stands for no awaited frame, so it is tested before any comparison with --frames.
  if (stuck.awaitedFrame == 0) {
    waiting = "the key script has nothing left to come";
  } else if (framesOption && *framesOption == stuck.awaitedFrame) {
    waiting = "--frames " + frame + " waits for frame " + frame;
  } else {
    waiting = "the key script waits for frame " + frame;
  }
  // Rounded down: 2,900,000,000 ns reads as 2 s.
  const auto seconds = static_cast<long long>(std::floor(static_cast<double>(stuck.quietNs) / 1e9));
  std::string line =
      waiting + ", but no frame has come for " + std::to_string(seconds) + " s of clock time";
  if (!stuck.keysHeld.empty()) {
    bool spaceHeld = false;
    line += " (" + heldKeys(stuck.keysHeld, &spaceHeld);
    if (spaceHeld) {
      // Space is one byte, so size 1 means no other key is held and "it" is unambiguous.
      line += stuck.keysHeld.size() == 1 ? "; the program waits for it to come up"
                                         : "; the program waits for space to come up";
    }
    line += ")";
  }
  return line;
}

}  // namespace mode13::launcher
