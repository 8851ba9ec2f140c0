// The machine that the launcher's options ask for: one mapping from options to machine options,
// shared by the command-line launcher and the page.
#pragma once

#include <cstdint>

#include "host/machine.h"
#include "launcher/options.h"

namespace mode13::launcher {

// The BIOS tick count as a PC would have it now: 1193182 / 65536 ticks per second since local
// midnight.
uint32_t ticksSinceLocalMidnight();

// Processor, adapter, memory, clock (defaultClock unless the options name one), frame limit,
// seed (the local time's ticks unless given), timeout and whether to start paused. Trace and
// front end are the caller's.
host::MachineOptions machineOptionsFor(const LauncherOptions& options,
                                       host::ClockKind defaultClock);

// The key script's keys and pause and step requests, and the Esc held after --frames.
void scheduleScript(host::Machine& machine, const LauncherOptions& options);

}  // namespace mode13::launcher
