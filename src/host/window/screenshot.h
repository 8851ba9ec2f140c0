// The window's screenshot key: the picture on the screen as an indexed PNG under a dated name in
// the current folder, never over an existing file.
#pragma once

#include <ctime>
#include <string>

#include "host/display_link.h"

namespace mode13::host {

// "mode13-YYYYMMDD-HHMMSS.png" for the first attempt, then "...-2.png", "...-3.png" and so on.
std::string screenshotFileName(const std::tm& localTime, int attempt);

// Writes the picture (black outside mode 13h) under the first free name in the folder (empty:
// the current one); on success *path is the name written.
bool writeScreenshot(const VideoPicture& picture, const std::string& folder,
                     const std::tm& localTime, std::string* path, std::string* error);

}  // namespace mode13::host
