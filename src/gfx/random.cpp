// The one 32-bit linear congruential generator of the program, seeded from the BIOS tick count.
#include "gfx/random.h"

#include "services/platform.h"

namespace mode13 {

uint32_t randomState = 0;

namespace {

constexpr uint32_t randomMultiplier = 0x41FBF0E7;  // 1107030247
constexpr uint32_t randomIncrement = 0x17B99;      // 97177
constexpr uint16_t biosDataSegment = 0x40;
constexpr uint16_t biosTickCountOffset = 0x6C;

}  // namespace

void seedRandom() {
  // The tick count is a little-endian double word in the BIOS data area.
  const uint8_t* ticks = realModePointer(biosDataSegment, biosTickCountOffset);
  randomState = static_cast<uint32_t>(ticks[0]) | static_cast<uint32_t>(ticks[1]) << 8 |
                static_cast<uint32_t>(ticks[2]) << 16 | static_cast<uint32_t>(ticks[3]) << 24;
}

uint16_t randomBelow(int16_t range, uint16_t mask) {
  if (range <= 0) return 0;
  randomState = randomState * randomMultiplier + randomIncrement;  // modulo 2^32
  // Bits 15 to 27 of the state, moved down by 1000h with 16-bit wrap-around: for masks below
  // 1000h the subtraction cannot show.
  uint16_t value = static_cast<uint16_t>((randomState >> 15) & 0x1FFF);
  value = static_cast<uint16_t>(value - 0x1000);
  value = static_cast<uint16_t>(value & mask);
  // Repeated subtraction, not a division: the low results are the more likely ones when
  // mask + 1 is not a multiple of the range.
  const auto limit = static_cast<uint16_t>(range);
  while (value >= limit) value = static_cast<uint16_t>(value - limit);
  return value;
}

void resetRandomState() {
  randomState = 0;
}

}  // namespace mode13
