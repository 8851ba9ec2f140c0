// The line that says why a headless run that could never go on was ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/machine.h"

namespace mode13::launcher {

// What the run waited for, how long nothing came, and the keys held, with what the program waits
// for when Space is among them (between effects, and before it leaves, it waits for Space to come
// up). framesOption is --frames, whose Esc is the awaited event when it is the first.
std::string stuckRunMessage(const host::StuckRun& stuck, std::optional<uint64_t> framesOption);

}  // namespace mode13::launcher
