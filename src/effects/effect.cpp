// The stop-key rule that every effect keeps.
#include "effects/effect.h"

#include "services/handlers.h"

namespace mode13 {

bool stopKeyHeld() {
  return keyDown(scanEsc) != 0 || keyDown(scanSpace) != 0;
}

EffectResult stopResult() {
  return keyDown(scanSpace) != 0 ? EffectResult::Advance : EffectResult::Quit;
}

}  // namespace mode13
