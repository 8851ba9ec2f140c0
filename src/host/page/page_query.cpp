// The page's address query turned into the launcher's command line.
#include "host/page/page_query.h"

#include <array>
#include <utility>

#include "host/text/quoting.h"

namespace mode13::host {
namespace {

// The launcher options that a link may carry; the rest name files or windows.
constexpr std::array<const char*, 11> launcherNames = {"seed",    "clock",  "keys", "frames",
                                                       "fps",     "memory", "cpu",  "video",
                                                       "timeout", "motion", "look"};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decodeComponent(const std::string& text, std::string* decoded, std::string* error) {
  decoded->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded->push_back(text[i]);
      continue;
    }
    const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low < 0) {
      *error = "'" + text + "' has a % that is not followed by two hex digits";
      return false;
    }
    const auto byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') {
      *error = "'" + text + "' holds a NUL character";
      return false;
    }
    decoded->push_back(byte);
    i += 2;
  }
  return true;
}

}  // namespace

bool parsePageQuery(const std::string& query, PageQuery* result, std::string* error) {
  PageQuery parsed;
  size_t at = !query.empty() && query[0] == '?' ? 1 : 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string part = query.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    const size_t equals = part.find('=');
    std::string name;
    std::string value;
    if (!decodeComponent(part.substr(0, equals), &name, error)) return false;
    const bool hasValue = equals != std::string::npos;
    if (hasValue && !decodeComponent(part.substr(equals + 1), &value, error)) return false;

    if (name == "arg") {
      // A program argument that looks like an option would reach the launcher as one.
      if (value.rfind("--", 0) == 0) {
        *error = "arg: '" + value + "' starts with --, which the launcher takes for an option";
        return false;
      }
      parsed.arguments.push_back(value);
      continue;
    }
    if (name == "trace" || name == "trace-display") {
      if (hasValue && value != "1" && !value.empty()) {
        *error = name + ": '" + value + "' is not 1 (give " + name + " alone or " + name + "=1)";
        return false;
      }
      (name == "trace" ? parsed.trace : parsed.traceDisplay) = true;
      continue;
    }
    bool known = false;
    for (const char* launcherName : launcherNames) known = known || name == launcherName;
    if (!known) {
      // The launcher's words, with the page's options in place of --help.
      *error = "unknown option " + quoted(name) +
               " (the page takes arg, seed, clock, keys, frames, fps, memory, cpu, video, "
               "timeout, motion, look, trace and trace-display)";
      return false;
    }
    if (!hasValue) {
      *error = name + " needs a value (" + name + "=...)";
      return false;
    }
    parsed.arguments.push_back("--" + name + "=" + value);
  }
  *result = std::move(parsed);
  return true;
}

}  // namespace mode13::host
