// The cost of the whole program's frames on this computer: a headless run under the machine
// clock with no frame limit, timed between two presented frames. The native benchmark and the
// page's timing entry both report it, so that the two builds compare like for like.
#pragma once

#include <cstdint>
#include <string>

#include "host/machine.h"

namespace mode13::launcher {

struct FrameTiming {
  double secondsPerFrame = 0;
  uint64_t framesTimed = 0;  // 0 when the run ended before the timed frames came
};

// Starts the program with `argument` (its first character picks the effect), lets `warmUp`
// frames go by (start-up, the wave's maps) and times the next `frames` presented frames.
FrameTiming timeProgramFrames(const host::ProgramImage& program, const std::string& argument,
                              uint64_t warmUp, uint64_t frames);

}  // namespace mode13::launcher
