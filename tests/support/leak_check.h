// The address sanitizer's leak check for a program started in a window, where the libraries
// behind the window keep a few allocations until the process ends.
#pragma once

#include <cstdlib>
#include <string>

namespace mode13::testing {

// The environment entry that turns the leak check off and keeps the other ASAN_OPTIONS.
inline std::string withoutLeakCheck() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (options ? std::string(options) + ":" : "") +
         "detect_leaks=0";
}

}  // namespace mode13::testing
