// Writing a picture as an 8-bit indexed PNG whose palette is the VGA DAC.
#pragma once

#include <cstdint>
#include <string>

namespace mode13::host {

// 6-bit DAC values v become (v << 2) | (v >> 4). On failure returns false and says why in one
// line ("cannot write 'PATH': REASON"), and leaves no file behind (removeUnfinishedFile).
bool writeIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac6, std::string* error);

}  // namespace mode13::host
