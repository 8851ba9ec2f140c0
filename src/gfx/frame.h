// Frame buffers, palettes and the block operations that every effect shares: fill, copy,
// presentation with and without waiting for the vertical retrace, palette upload, mode change.
#pragma once

#include <array>
#include <cstdint>

namespace mode13 {

constexpr int frameWidth = 320;
constexpr int frameHeight = 200;
constexpr int frameBytes = frameWidth * frameHeight;  // 64000
constexpr uint16_t frameDwords = frameBytes / 4;      // 16000: counts are in 32-bit units

// A frame buffer is the first 64000 bytes of a 65520-byte DOS block: pixel (x, y) is byte
// 320 * y + x, one palette index each. The 1520 bytes behind it are never filled or shown.
using FrameBuffer = uint8_t*;

// 256 entries of red, green, blue, each 0 to 63 (the 6-bit DAC).
using Palette = std::array<uint8_t, 768>;

constexpr uint8_t videoModeGraphics = 0x13;
constexpr uint8_t videoModeText = 0x03;

// Stores the value count times at ascending 32-bit units from the destination.
void fillDwords(void* destination, uint16_t count, uint32_t value);

// Copies count 32-bit units from source to destination, ascending.
void copyFrame(void* destination, const void* source, uint16_t count);

// Copies count units to A000:offset at once.
void presentFrame(const uint8_t* source, uint16_t count, uint16_t offset);

// Waits for the start of a vertical retrace (one already in progress does not count), then
// copies as presentFrame.
void presentFrameSynced(const uint8_t* source, uint16_t count, uint16_t offset);

// Loads all 256 DAC entries.
void setPalette(const Palette& palette);

// BIOS mode change: 13h at start, 03h at exit.
void setVideoMode(uint8_t mode);

}  // namespace mode13
