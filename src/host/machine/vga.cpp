// The VGA: modes, the DAC and its power-on table, and the retrace seen at port 3DAh.
#include "host/machine/vga.h"

#include <cstring>

namespace mode13::host {

namespace {

constexpr uint16_t inputStatusPort = 0x3DA;
constexpr size_t windowBytes = 0x10000;

// The BIOS's initial 256-colour table of mode 13h: the 16 text colours, 16 greys, then 9 rings of
// 24 hues (three intensities by three saturations), and 8 blacks.
std::array<uint8_t, 768> defaultVgaPalette() {
  std::array<uint8_t, 768> dac{};
  constexpr uint8_t textColours[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                          {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                          {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                          {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  constexpr uint8_t ramps[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                   {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                   {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  size_t at = 0;
  for (const auto& colour : textColours)
    for (uint8_t component : colour) dac[at++] = component;
  for (uint8_t grey : greys)
    for (int c = 0; c < 3; ++c) dac[at++] = grey;
  for (const auto& ramp : ramps) {
    for (int hue = 0; hue < 24; ++hue) {
      const int step = hue % 4;
      int r = 0, g = 0, b = 0;
      switch (hue / 4) {
        case 0:
          r = step, g = 0, b = 4;
          break;
        case 1:
          r = 4, g = 0, b = 4 - step;
          break;
        case 2:
          r = 4, g = step, b = 0;
          break;
        case 3:
          r = 4 - step, g = 4, b = 0;
          break;
        case 4:
          r = 0, g = 4, b = step;
          break;
        default:
          r = 0, g = 4 - step, b = 4;
          break;
      }
      dac[at++] = ramp[r];
      dac[at++] = ramp[g];
      dac[at++] = ramp[b];
    }
  }
  return dac;  // the last 8 entries stay black
}

}  // namespace

void Vga::setMode(uint8_t mode) {
  mode_ = mode;
  dac_ = defaultVgaPalette();
  if (mode == 0x13) std::memset(memory_.at(vgaSegment, 0), 0, windowBytes);
}

void Vga::setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgb) {
  for (uint16_t i = 0; i < count; ++i) {
    const size_t entry = (first + i) & 0xFF;
    for (int c = 0; c < 3; ++c) dac_[3 * entry + c] = rgb[3 * i + c] & 0x3F;
  }
  if (trace_.enabled()) trace_.hexEvent("palette", crc32Of(0, dac_.data(), dac_.size()), 8);
}

std::optional<uint8_t> Vga::readPort(uint16_t port) {
  if (port == inputStatusPort) return readInputStatus();
  return std::nullopt;
}

uint64_t Vga::retraceIndexAt(uint64_t t) {
  if (t < periodStart_ || t >= periodEnd_) {
    periodIndex_ = retraceCadence.indexAt(t);
    periodStart_ = retraceCadence.start(periodIndex_);
    periodEnd_ = retraceCadence.start(periodIndex_ + 1);
  }
  return periodIndex_;
}

// The retrace pulse's start and end are the VGA's events. A busy-wait asks after every jump, and
// nearly every jump is to another device's event before the next of these.
uint64_t Vga::nextEdgeAfter(uint64_t t) const {
  const uint64_t k = retraceCadence.indexAt(t);
  const uint64_t pulseEnd = retraceCadence.start(k) + retracePulseNs;
  askedAt_ = t;
  nextEvent_ = pulseEnd > t ? pulseEnd : retraceCadence.start(k + 1);
  return nextEvent_;
}

// A poller never misses a whole retrace pulse, however late a nap on the real clock ended.
uint8_t Vga::readInputStatus() {
  const uint64_t t = clock_.now();
  const uint64_t k = retraceIndexAt(t);
  bool retrace = t - periodStart_ < retracePulseNs;
  if (!retrace && !lastStatusRetrace_ && k != lastStatusIndex_) retrace = true;
  lastStatusIndex_ = k;
  lastStatusRetrace_ = retrace;
  return retrace ? 0x09 : 0x00;  // bit 3 vertical retrace, bit 0 display blanked
}

}  // namespace mode13::host
