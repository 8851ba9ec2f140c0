// Video frames with the CRT look: the CPU reference (host/look/crt.h) drawn at the recording's
// size, kept as RGB for lossless video or converted through BT.709 into 4:2:0 for H.264 and VP9.
#pragma once

#include <cstdint>
#include <vector>

#include "host/look/crt.h"

extern "C" struct SwsContext;
extern "C" struct AVFrame;

namespace mode13::host {

class CrtFrames {
 public:
  CrtFrames() = default;
  ~CrtFrames();
  CrtFrames(const CrtFrames&) = delete;
  CrtFrames& operator=(const CrtFrames&) = delete;

  // For frames of width x height in the frame's pixel format (BGR0 or YUV420P); false when the
  // colour conversion cannot be set up.
  bool open(int width, int height, bool halvesChroma);
  // Draws the picture (palette indices and the 6-bit DAC) into the frame's planes.
  void draw(const uint8_t* pixels, const uint8_t* dac, AVFrame* frame);

 private:
  CrtRenderer renderer_;
  bool halvesChroma_ = false;
  std::vector<uint32_t> rgb_;  // BGR0, for the conversion to 4:2:0
  SwsContext* converter_ = nullptr;
};

}  // namespace mode13::host
