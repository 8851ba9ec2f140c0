// The contract between the shell and every effect: what an effect entry returns and the one rule
// for when an effect stops.
#pragma once

#include <cstdint>

namespace mode13 {

// What every effect entry returns. Any non-zero value counts as Advance.
enum class EffectResult : int16_t { Quit = 0, Advance = 1 };

// Every effect stops once Esc or Space is held, and its result is Advance when Space is held at
// that moment (with Esc or not), Quit otherwise. Each call polls afresh.
bool stopKeyHeld();
EffectResult stopResult();

}  // namespace mode13
