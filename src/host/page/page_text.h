// The text screen (80 x 25 character and attribute pairs) as the page shows it: each cell's code
// page 437 glyph in UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace mode13::host {

constexpr int textScreenColumns = 80;
constexpr int textScreenRows = 25;

// 25 rows of 80 glyphs, one per cell (00h and blanks as spaces), rows joined by line feeds.
std::string textScreenGlyphs(const uint8_t* cells);

}  // namespace mode13::host
