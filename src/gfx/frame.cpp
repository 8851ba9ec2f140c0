// Block fills and copies in 32-bit units, presentation into the VGA window, palette upload and
// mode change.
#include "gfx/frame.h"

#include <cstring>

#include "services/platform.h"

namespace mode13 {

namespace {

constexpr uint16_t vgaSegment = 0xA000;
constexpr uint16_t inputStatusPort = 0x3DA;
constexpr uint8_t verticalRetraceBit = 0x08;

// Whole 32-bit units; the callers never pass overlapping blocks, so the direction cannot show.
void copyDwords(void* destination, const void* source, uint16_t count) {
  std::memcpy(destination, source, static_cast<size_t>(count) * 4);
}

}  // namespace

void fillDwords(void* destination, uint16_t count, uint32_t value) {
  auto* bytes = static_cast<uint8_t*>(destination);
  for (uint16_t i = 0; i < count; ++i) std::memcpy(bytes + 4 * static_cast<size_t>(i), &value, 4);
}

void copyFrame(void* destination, const void* source, uint16_t count) {
  copyDwords(destination, source, count);
}

void presentFrame(const uint8_t* source, uint16_t count, uint16_t offset) {
  copyDwords(realModePointer(vgaSegment, offset), source, count);
  vgaFrameWritten();
}

void presentFrameSynced(const uint8_t* source, uint16_t count, uint16_t offset) {
  // A retrace already in progress is let go by, so that copying starts at the beginning of one.
  while ((inPort(inputStatusPort) & verticalRetraceBit) != 0) {
  }
  while ((inPort(inputStatusPort) & verticalRetraceBit) == 0) {
  }
  presentFrame(source, count, offset);
}

void setPalette(const Palette& palette) {
  biosSetDacBlock(0, 256, palette.data());
}

void setVideoMode(uint8_t mode) {
  biosSetVideoMode(mode);
}

}  // namespace mode13
