// A model of a terminal's screen for the tests: what the front end's bytes, or a tmux pane's
// capture, leave in each cell as an upper and a lower colour. It knows the few sequences that a
// half-block picture uses and notes anything else it meets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mode13::host::test {

// A cell's colour: 0xRRGGBB, a 256-colour palette entry with kPaletteTag, or the default.
inline constexpr uint32_t kDefaultColour = 0xFFFFFFFFu;
inline constexpr uint32_t kPaletteTag = 0x1000000u;

struct ModelCell {
  uint32_t upper = kDefaultColour;
  uint32_t lower = kDefaultColour;
  char32_t glyph = U' ';
};

struct ScreenModel {
  ScreenModel(int columnCount, int rowCount)
      : columns(columnCount), rows(rowCount), cells(static_cast<size_t>(columnCount) * rowCount) {}

  int columns;
  int rows;
  std::vector<ModelCell> cells;
  int row = 0;
  int column = 0;
  uint32_t foreground = kDefaultColour;
  uint32_t background = kDefaultColour;
  int glyphsWritten = 0;
  std::vector<std::string> unknown;  // sequences and characters it did not understand

  ModelCell& at(int r, int c) { return cells[static_cast<size_t>(r) * columns + c]; }
  const ModelCell& at(int r, int c) const { return cells[static_cast<size_t>(r) * columns + c]; }
};

namespace detail {

inline std::vector<int> numbers(std::string_view parameters) {
  std::vector<int> values{0};
  for (char c : parameters) {
    if (c == ';' || c == ':') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      values.back() = values.back() * 10 + (c - '0');
    }
  }
  return values;
}

inline void selectGraphicRendition(ScreenModel& screen, std::string_view parameters) {
  const std::vector<int> p = numbers(parameters);
  for (size_t i = 0; i < p.size(); ++i) {
    const int code = p[i];
    if (code == 0) {
      screen.foreground = screen.background = kDefaultColour;
    } else if (code == 39) {
      screen.foreground = kDefaultColour;
    } else if (code == 49) {
      screen.background = kDefaultColour;
    } else if ((code == 38 || code == 48) && i + 2 < p.size() && (p[i + 1] == 2 || p[i + 1] == 5)) {
      uint32_t colour = 0;
      if (p[i + 1] == 2 && i + 4 < p.size()) {
        colour = static_cast<uint32_t>((p[i + 2] << 16) | (p[i + 3] << 8) | p[i + 4]);
        i += 4;
      } else {
        colour = kPaletteTag | static_cast<uint32_t>(p[i + 2]);
        i += 2;
      }
      (code == 38 ? screen.foreground : screen.background) = colour;
    } else {
      screen.unknown.push_back("SGR " + std::to_string(code));
    }
  }
}

inline void controlSequence(ScreenModel& screen, std::string_view parameters, char final) {
  const std::vector<int> p = numbers(parameters);
  switch (final) {
    case 'm':
      selectGraphicRendition(screen, parameters);
      return;
    case 'H':
      screen.row = (p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1;
      screen.column = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
      return;
    case 'C':
      screen.column += p[0] > 0 ? p[0] : 1;
      return;
    case 'J':
      if (p[0] == 2) {
        // Erased cells take the background colour, as terminals with "bce" do.
        for (ModelCell& cell : screen.cells) cell = {screen.background, screen.background, U' '};
        return;
      }
      break;
    default:
      break;
  }
  screen.unknown.push_back("CSI " + std::string(parameters) + final);
}

inline void glyph(ScreenModel& screen, char32_t character) {
  if (screen.column >= screen.columns) {  // the wrap that waits after the last column
    screen.column = 0;
    ++screen.row;
  }
  if (screen.row < 0 || screen.row >= screen.rows || screen.column < 0) {
    screen.unknown.push_back("a glyph off the screen");
    return;
  }
  ModelCell& cell = screen.at(screen.row, screen.column);
  switch (character) {
    case U' ':
      cell = {screen.background, screen.background, character};
      break;
    case U'\u2580':  // upper half block
      cell = {screen.foreground, screen.background, character};
      break;
    case U'\u2584':  // lower half block
      cell = {screen.background, screen.foreground, character};
      break;
    case U'\u2588':  // full block
      cell = {screen.foreground, screen.foreground, character};
      break;
    default:
      cell = {screen.background, screen.background, character};
      break;
  }
  ++screen.column;
  ++screen.glyphsWritten;
}

}  // namespace detail

// Applies terminal output: CSI sequences (cursor position and forward, erase, colours), UTF-8
// characters and line breaks (a capture's rows). Other escape sequences are noted in `unknown`.
inline void applyBytes(ScreenModel& screen, std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if (byte == 0x1B) {
      if (at + 1 < bytes.size() && bytes[at + 1] == '[') {
        size_t end = at + 2;
        while (end < bytes.size() && (static_cast<uint8_t>(bytes[end]) < 0x40 ||
                                      static_cast<uint8_t>(bytes[end]) > 0x7E)) {
          ++end;
        }
        if (end == bytes.size()) {
          screen.unknown.push_back("an unfinished sequence");
          return;
        }
        detail::controlSequence(screen, bytes.substr(at + 2, end - at - 2), bytes[end]);
        at = end + 1;
      } else {
        screen.unknown.push_back("ESC " + std::string(bytes.substr(at + 1, 1)));
        at += 2;
      }
      continue;
    }
    if (byte == '\n') {
      ++screen.row;
      screen.column = 0;
      ++at;
      continue;
    }
    if (byte == '\r') {
      screen.column = 0;
      ++at;
      continue;
    }
    char32_t character = byte;
    size_t length = 1;
    if (byte >= 0xE0 && byte < 0xF0 && at + 2 < bytes.size()) {
      character = ((byte & 0x0Fu) << 12) | ((static_cast<uint8_t>(bytes[at + 1]) & 0x3Fu) << 6) |
                  (static_cast<uint8_t>(bytes[at + 2]) & 0x3Fu);
      length = 3;
    } else if (byte >= 0xC0 && byte < 0xE0 && at + 1 < bytes.size()) {
      character = ((byte & 0x1Fu) << 6) | (static_cast<uint8_t>(bytes[at + 1]) & 0x3Fu);
      length = 2;
    } else if (byte < 0x20 || byte >= 0x80) {
      screen.unknown.push_back("byte " + std::to_string(byte));
      ++at;
      continue;
    }
    detail::glyph(screen, character);
    at += length;
  }
}

}  // namespace mode13::host::test
