// Escaping of echoed user text, so that every message stays one line of plain text.
#include "host/text/quoting.h"

#include <cstdint>
#include <cstdio>

namespace mode13::host {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (1 to 4), or 0 when it is not one.
size_t utf8Length(std::string_view text, size_t at, uint32_t* codePoint) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t smallest = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1Fu, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0Fu, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07u, smallest = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(i) & 0x3Fu);
  }
  // Overlong forms, surrogates and values past Unicode are not UTF-8.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

bool breaksTheLine(uint32_t codePoint) {
  return codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F) ||
         codePoint == 0x2028 || codePoint == 0x2029;
}

void appendHex(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
    out += hex;
  }
}

std::string escaped(std::string_view text, bool insideQuotes) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    uint32_t codePoint = 0;
    const size_t length = utf8Length(text, at, &codePoint);
    if (length == 0) {
      appendHex(out, text.substr(at, 1));
      ++at;
      continue;
    }
    const std::string_view sequence = text.substr(at, length);
    at += length;
    if (insideQuotes && (codePoint == '\'' || codePoint == '\\')) {
      out += '\\';
      out += sequence;
    } else if (codePoint == '\n') {
      out += "\\n";
    } else if (codePoint == '\r') {
      out += "\\r";
    } else if (codePoint == '\t') {
      out += "\\t";
    } else if (breaksTheLine(codePoint)) {
      appendHex(out, sequence);
    } else {
      out += sequence;
    }
  }
  return out;
}

}  // namespace

std::string quoted(std::string_view text) {
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary.
  std::string out = "'";
  out += escaped(text, true);
  out += '\'';
  return out;
}

std::string quoted(std::string_view text, size_t longest) {
  if (text.size() <= longest) return quoted(text);
  size_t cut = longest;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return quoted(text.substr(0, cut)) + "...";
}

std::string escapeControls(std::string_view text) {
  return escaped(text, false);
}

}  // namespace mode13::host
