// The one 32-bit linear congruential generator, seeded from the BIOS tick count.
#pragma once

#include <cstdint>

namespace mode13 {

// The generator's only state: 0 when the program is loaded, replaced by every seedRandom.
extern uint32_t randomState;

// randomState = the 32-bit BIOS tick count at 0040:006C.
void seedRandom();

// A value in [0, range) after masking with mask; 0 without a step when range <= 0.
uint16_t randomBelow(int16_t range, uint16_t mask);

void resetRandomState();

}  // namespace mode13
