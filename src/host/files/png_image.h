// Writing a picture as an 8-bit indexed PNG whose palette is the VGA DAC, and reading one back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mode13::host {

// 6-bit DAC values v become (v << 2) | (v >> 4). On failure returns false and says why in one
// line ("cannot write 'PATH': REASON"), and leaves no file behind (removeUnfinishedFile).
bool writeIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac6, std::string* error);

// A 320 x 200 indexed PNG (a screenshot) as the picture it was written from: the palette indices
// and the DAC (the top six bits of each palette entry). False, with the reason, otherwise.
bool readScreenshotPng(const std::string& path, std::vector<uint8_t>* pixels,
                       std::vector<uint8_t>* dac6, std::string* error);

}  // namespace mode13::host
