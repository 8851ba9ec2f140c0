// Animated GIF recordings (giflib): the palette indices and the DAC as they are, looping, with
// frames and delays chosen by gif_timing.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/record/frame_writer.h"

namespace mode13::host {

// The pixel aspect byte of the screen descriptor: (38 + 15) / 64 = 0.83, the 5:6 of a 320 x 200
// picture shown at 4:3. Viewers that honour it show the window's proportions.
inline constexpr uint8_t kGifAspectByte = 38;

// Creates the file and writes the header, so that a file that cannot be written is known before
// the run; nothing on failure, with the reason in *error. framesPerSecond is the machine's pacing.
std::unique_ptr<FrameWriter> openGifWriter(const std::string& path, uint32_t framesPerSecond,
                                           std::string* error);

}  // namespace mode13::host
