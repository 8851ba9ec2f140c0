// The machine that the launcher's options ask for.
#include "launcher/machine_setup.h"

#include <chrono>
#include <ctime>
#include <utility>
#include <vector>

namespace mode13::launcher {

namespace {
// Turns parsed launcher options into a machine's start state and its scheduled input. A caller
// builds the machine from machineOptionsFor first, since scheduleScript needs one that exists.
constexpr uint32_t ticksPerDay = 0x1800B0;
}  // namespace

uint32_t ticksSinceLocalMidnight() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double sinceMidnight = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  // Noon, 43200 s, gives tick 786521. A leap second makes tm_sec 60, so 23:59:60 gives 1573042,
  // which the remainder wraps to 2.
  return static_cast<uint32_t>(sinceMidnight * 1193182.0 / 65536.0) % ticksPerDay;
}

host::MachineOptions machineOptionsFor(const LauncherOptions& o, host::ClockKind defaultClock) {
  host::MachineOptions options;
  options.processor = o.processor;
  options.display = o.display;
  options.conventionalKb = o.memoryKb;
  options.clock = o.clock.value_or(defaultClock);
  options.framesPerSecond = o.fps;
  // The argument of value_or is evaluated even when a seed is given, so the clock is read either
  // way.
  options.biosTicksAtStart = o.seed.value_or(ticksSinceLocalMidnight());
  options.timeoutSeconds = o.timeout;
  options.startPaused = o.startPaused;
  return options;
}

void scheduleScript(host::Machine& machine, const LauncherOptions& o) {
  // Door inputs keep their script order and go over in one call after the loop; the other events
  // are scheduled one by one.
  std::vector<host::DoorInput> door;
  for (const host::ScriptedKeys& keys : o.keys) {
    if (keys.door) {
      door.push_back(*keys.door);
    } else if (keys.control) {
      machine.scheduleControl(keys.at, *keys.control);
    } else {
      machine.scheduleKeyBytes(keys.at, keys.bytes);
    }
  }
  if (o.frames) machine.holdEscAfterFrame(*o.frames);
  if (!door.empty()) machine.replayAtDoor(std::move(door));
}

}  // namespace mode13::launcher
