// Video recordings (FFmpeg): H.264 in MP4 for sharing, VP9 in WebM for web pages, lossless FFV1
// in Matroska for archives; enlarged by a whole factor, 5:6 pixels so that players show 4:3, and
// every frame at its slot of the machine's pacing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/look/look.h"
#include "host/record/frame_writer.h"
#include "host/record/record_format.h"

namespace mode13::host {

struct VideoSettings {
  RecordFormat format = RecordFormat::mp4;
  int scale = 4;                  // even for the 4:2:0 formats (mp4, webm)
  uint32_t framesPerSecond = 70;  // the machine's pacing
  Look look = Look::sharp;        // crt: drawn by the CPU reference, at a scale of 4 or more
};

// Opens the encoder, creates the file and writes the container's header, so that a file that
// cannot be written (or an encoder that cannot be opened) is known before the run; nothing on
// failure, with the reason in *error.
std::unique_ptr<FrameWriter> openVideoWriter(const std::string& path, const VideoSettings& settings,
                                             std::string* error);

}  // namespace mode13::host
