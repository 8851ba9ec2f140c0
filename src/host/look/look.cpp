// The looks' names.
#include "host/look/look.h"

namespace mode13::host {

const char* lookName(Look look) {
  return look == Look::crt ? "crt" : "sharp";
}

// Matches lookName's own spellings exactly, so "CRT" gives nullopt; a new look must join this list
// to be found.
std::optional<Look> lookNamed(const std::string& name) {
  for (const Look look : {Look::sharp, Look::crt}) {
    if (name == lookName(look)) return look;
  }
  return std::nullopt;
}

}  // namespace mode13::host
