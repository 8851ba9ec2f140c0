// The looks a front end can give the picture: sharp square pixels as they are, or the picture as
// a VGA monitor showed it (crt.h). Presentation only: frames, traces and screenshots never change.
#pragma once

#include <optional>
#include <string>

namespace mode13::host {

enum class Look { sharp, crt };

// The names that --look, --record-look and the page's look= take, and titles show.
inline constexpr const char kLookChoices[] = "sharp|crt";
const char* lookName(Look look);
std::optional<Look> lookNamed(const std::string& name);

// The other look: what the live key (C) turns to.
constexpr Look otherLook(Look look) {
  return look == Look::sharp ? Look::crt : Look::sharp;
}

}  // namespace mode13::host
