// The window's screenshot key: an indexed PNG of the picture on the screen under a dated name.
#include "host/window/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/files/png_image.h"
#include "host/text/quoting.h"

namespace mode13::host {

std::string screenshotFileName(const std::tm& localTime, int attempt) {
  std::array<char, 64> name{};
  std::snprintf(name.data(), name.size(), "mode13-%04d%02d%02d-%02d%02d%02d",
                localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  std::string result = name.data();
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + a temporary.
  if (attempt > 1) {
    result += '-';
    result += std::to_string(attempt);
  }
  return result + ".png";
}

bool writeScreenshot(const VideoPicture& picture, const std::string& folder,
                     const std::tm& localTime, std::string* path, std::string* error) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::string chosen;
  // The name is claimed by creating the file exclusively, so two screenshots in the same second
  // (or another program's file) are never overwritten.
  for (int attempt = 1; chosen.empty(); ++attempt) {
    const std::string candidate = prefix + screenshotFileName(localTime, attempt);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      chosen = candidate;
    } else if (errno != EEXIST || attempt >= 10000) {
      if (error) *error = "cannot write " + quoted(candidate) + ": " + std::strerror(errno);
      return false;
    }
  }

  static const VideoPicture kBlack{};
  const VideoPicture& shown = picture.mode == 0x13 ? picture : kBlack;
  if (!writeIndexedPng(chosen, shown.pixels.data(), 320, 200, shown.dac.data(), error)) {
    return false;  // and the file it claimed is gone
  }
  if (path) *path = chosen;
  return true;
}

}  // namespace mode13::host
