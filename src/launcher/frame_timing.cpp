// The cost of the whole program's frames, timed on a headless machine-clock run.
#include "launcher/frame_timing.h"

#include <chrono>

namespace mode13::launcher {

FrameTiming timeProgramFrames(const host::ProgramImage& program, const std::string& argument,
                              uint64_t warmUp, uint64_t frames) {
  host::MachineOptions options;
  options.clock = host::ClockKind::machine;
  options.framesPerSecond = 0;
  options.biosTicksAtStart = 1;
  host::Machine machine(options);
  const uint64_t first = warmUp + 1;
  const uint64_t last = warmUp + 1 + frames;
  machine.holdEscAfterFrame(last);
  std::chrono::steady_clock::time_point start;
  FrameTiming timing;
  machine.onFramePresented([&](const host::PresentedFrame& frame) {
    if (frame.number == first) start = std::chrono::steady_clock::now();
    if (frame.number != last) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    timing.secondsPerFrame = elapsed.count() / static_cast<double>(frames);
    timing.framesTimed = frames;
  });
  machine.run(program, {"mode13", argument});
  return timing;
}

}  // namespace mode13::launcher
