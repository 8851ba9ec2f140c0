// The text screen's cells as UTF-8 glyphs, for the page to lay out with their attributes.
#include "host/page/page_text.h"

#include "host/text/text_output.h"

namespace mode13::host {

std::string textScreenGlyphs(const uint8_t* cells) {
  std::string rows;
  for (int row = 0; row < textScreenRows; ++row) {
    if (row > 0) rows += '\n';
    for (int column = 0; column < textScreenColumns; ++column) {
      rows += cp437ToUtf8(cells[2 * (row * textScreenColumns + column)]);
    }
  }
  return rows;
}

}  // namespace mode13::host
