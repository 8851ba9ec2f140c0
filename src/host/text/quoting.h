// User text echoed in one-line messages: quoted, with anything that could break the line or
// reach a terminal as a control sequence written as an escape.
#pragma once

#include <string>
#include <string_view>

namespace mode13::host {

// 'text' in single quotes: a quote or backslash inside gets a backslash, line breaks and tabs
// become \n \r \t, other control characters (C0, DEL, C1), line and paragraph separators and
// bytes that are not UTF-8 become \xNN per byte. Printable UTF-8 stays as it is.
std::string quoted(std::string_view text);

// The same for text that may be of any length (an event of a key file): cut after at most
// `longest` bytes, at the end of a character, with "..." after the closing quote when it was cut.
std::string quoted(std::string_view text, size_t longest);

// The same escapes for control characters, separators and bytes that are not UTF-8, without
// quotes: for a whole message that may carry text from elsewhere (a library's error string).
std::string escapeControls(std::string_view text);

}  // namespace mode13::host
