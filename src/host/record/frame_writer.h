// What every recording format's writer offers the recording that drives it: frames in, a complete
// file out, and a one-line reason when the file could not be written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/front_end.h"
#include "host/text/quoting.h"

namespace mode13::host {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;
inline constexpr size_t kPicturePixels = 64000;
inline constexpr size_t kDacBytes = 768;

// A presented frame as a recording keeps it: its own copy of the VGA window and the DAC.
struct CapturedFrame {
  uint64_t number = 0;   // from 1
  uint64_t clockNs = 0;  // clock time since program start
  std::array<uint8_t, kPicturePixels> pixels{};
  std::array<uint8_t, kDacBytes> dac{};  // 6-bit red, green, blue
};

class FrameWriter {
 public:
  virtual ~FrameWriter() = default;

  // Frames come in the order they were presented. False once the file cannot be written.
  virtual bool write(const CapturedFrame& frame) = 0;

  // The recording ends at this clock time: the last frame lasts until then, and the file is
  // completed and closed. False when that failed.
  virtual bool finish(uint64_t endClockNs) = 0;

  // After a failure: closes the file as complete as it got.
  virtual void abandon() = 0;

  // Why the file could not be written: "cannot write 'x.gif': No space left on device".
  const std::string& error() const { return error_; }

 protected:
  void failWith(const std::string& path, const std::string& why) {
    if (error_.empty())
      error_ = "cannot write " + mode13::host::quoted(path) + ": " + escapeControls(why);
  }

  std::string error_;
};

}  // namespace mode13::host
