// Animated PNG recordings: 320 x 200 RGB, looping for ever, every frame with its own time in
// milliseconds, so that browsers play the machine's 70 Hz as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/record/frame_writer.h"

namespace mode13::host {

// Creates the file and writes the PNG header, so that a file that cannot be written is known
// before the run; nothing on failure, with the reason in *error. framesPerSecond is the machine's
// pacing.
std::unique_ptr<FrameWriter> openApngWriter(const std::string& path, uint32_t framesPerSecond,
                                            std::string* error);

}  // namespace mode13::host
