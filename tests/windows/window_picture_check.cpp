// The window test's eye, run under Wine beside mode13.exe in Xvfb: waits for the paused window,
// reads its client area from the X server's own screen (Xvfb's -fbdir file, in XWD format, so
// that what was drawn is what is read, whatever the renderer), and checks that it shows the
// reference frame enlarged by whole factors at the place the layout gives, black around it.
// Then closes the window, which ends the program through its own path.
// Usage: window_picture_check REFERENCE.png XVFB_SCREEN_FILE TITLE
#include <png.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/window/layout.h"

namespace {

using namespace std::chrono_literals;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
};

std::optional<Image> readPng(const char* path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path)) return std::nullopt;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    image.pixels.push_back(static_cast<uint32_t>(rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]));
  }
  return image;
}

uint32_t bigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The rectangle of the screen at (left, top), from an XWD file of 32-bit pixels.
std::optional<Image> readScreen(const char* path, int left, int top, int width, int height) {
  std::ifstream in(path, std::ios::binary);
  const std::string xwd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (xwd.size() < 100) return std::nullopt;
  const uint32_t headerSize = bigEndian(xwd, 0);
  const int screenWidth = static_cast<int>(bigEndian(xwd, 16));
  const int screenHeight = static_cast<int>(bigEndian(xwd, 20));
  const bool lsbFirst = bigEndian(xwd, 28) == 0;
  const uint32_t bitsPerPixel = bigEndian(xwd, 44);
  const uint32_t bytesPerLine = bigEndian(xwd, 48);
  const uint32_t colours = bigEndian(xwd, 76);
  const size_t data = headerSize + colours * 12;
  if (bitsPerPixel != 32 || left < 0 || top < 0 || left + width > screenWidth ||
      top + height > screenHeight || xwd.size() < data + bytesPerLine * screenHeight) {
    return std::nullopt;
  }
  Image image{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = data + (top + y) * bytesPerLine + (left + x) * 4;
      uint32_t pixel = 0;
      for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<uint8_t>(xwd[at + (lsbFirst ? 3 - i : i)]);
        pixel = pixel << 8 | byte;
      }
      image.pixels.push_back(pixel & 0xFFFFFF);
    }
  }
  return image;
}

// Whether the client area shows the reference where the integer layout puts it, black elsewhere.
bool showsReference(const Image& client, const Image& reference) {
  const mode13::host::Rect rect = mode13::host::integerRect(client.width, client.height);
  for (int y = 0; y < client.height; ++y) {
    for (int x = 0; x < client.width; ++x) {
      const bool inside = x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
      const uint32_t want =
          inside ? reference
                       .pixels[static_cast<size_t>((y - rect.y) * reference.height / rect.h * 320 +
                                                   (x - rect.x) * reference.width / rect.w)]
                 : 0;
      if (client.pixels[static_cast<size_t>(y * client.width + x)] != want) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_picture_check REFERENCE.png XVFB_SCREEN_FILE TITLE\n");
    return 2;
  }
  const std::optional<Image> reference = readPng(argv[1]);
  if (!reference || reference->width != 320 || reference->height != 200) {
    std::fprintf(stderr, "cannot read the reference %s\n", argv[1]);
    return 1;
  }
  // Generous: Wine starts slowly on a loaded machine, and the first frames come after it.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  HWND window = nullptr;
  bool shown = false;
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    window = FindWindowA(nullptr, argv[3]);
    RECT area{};
    POINT origin{};
    if (window == nullptr || !GetClientRect(window, &area) || !ClientToScreen(window, &origin)) {
      continue;
    }
    // Xvfb draws the pointer into its screen: it is kept in the corner, beside the window.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    const auto client =
        readScreen(argv[2], origin.x, origin.y, area.right - area.left, area.bottom - area.top);
    shown = client && client->width > 0 && showsReference(*client, *reference);
  }
  if (window != nullptr) PostMessageA(window, WM_CLOSE, 0, 0);
  if (!shown) {
    std::fprintf(stderr,
                 window == nullptr ? "no window titled \"%s\" came\n"
                                   : "the window \"%s\" does not show the reference\n",
                 argv[3]);
    return 1;
  }
  return 0;
}
