// The picture through the kitty graphics protocol: the upload (PNG or zlib RGB, base64 in
// chunks) and where it is placed.
#include "host/terminal/kitty_picture.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace mode13::host {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr size_t kPixelCount = kWidth * kHeight;
// The protocol takes at most 4096 bytes of base64 per command.
constexpr size_t kChunkBytes = 3072;

// Base64 by hand: a dozen lines, on the per-frame path, with nothing to allocate.
void appendBase64(std::string_view data, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  size_t at = 0;
  for (; at + 3 <= data.size(); at += 3) {
    const uint32_t group = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
    const char quad[4] = {kDigits[group >> 18], kDigits[(group >> 12) & 63],
                          kDigits[(group >> 6) & 63], kDigits[group & 63]};
    out.append(quad, 4);
  }
  if (at < data.size()) {
    const bool two = at + 1 < data.size();
    const uint32_t group = (bytes[at] << 16) | (two ? bytes[at + 1] << 8 : 0);
    out += kDigits[group >> 18];
    out += kDigits[(group >> 12) & 63];
    out += two ? kDigits[(group >> 6) & 63] : '=';
    out += '=';
  }
}

void onPngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void onPngFlush(png_structp) {}

// libpng cannot fail here but by running out of memory, which ends the process anyway.
void onPngError(png_structp, png_const_charp) {
  std::abort();
}

}  // namespace

CellRect kittyPictureCells(const TerminalSize& size, CellPixels cell) {
  const bool known = cell.width > 0 && cell.height > 0;
  const int cellWidth = known ? cell.width : 1;
  const int cellHeight = known ? cell.height : 2;
  const int64_t areaWidth = int64_t{size.columns} * cellWidth;
  const int64_t areaHeight = int64_t{size.rows} * cellHeight;
  // The widest 4:3 block in pixels, then in whole cells (rounded, within the terminal).
  const int64_t width = std::min(areaWidth, areaHeight * 4 / 3);
  const int64_t height = width * 3 / 4;
  CellRect rect;
  rect.columns = static_cast<int>(
      std::clamp<int64_t>((width + cellWidth / 2) / cellWidth, 1, std::max(1, size.columns)));
  rect.rows = static_cast<int>(
      std::clamp<int64_t>((height + cellHeight / 2) / cellHeight, 1, std::max(1, size.rows)));
  rect.column = std::max(0, (size.columns - rect.columns) / 2);
  rect.row = std::max(0, (size.rows - rect.rows) / 2);
  return rect;
}

void resizeKittyPicture(KittyPicture& picture, const TerminalSize& size, CellPixels cell) {
  picture.cells = kittyPictureCells(size, cell);
  picture.sent.shown = false;
}

void encodeIndexedPng(const uint8_t* pixels, const uint8_t* dac, std::string& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, nullptr);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr) std::abort();
  png_set_write_fn(png, &out, onPngWrite, onPngFlush);
  // The VGA picture has long runs of one index: no filter and the fastest level are both smaller
  // and faster than the defaults on it.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (int i = 0; i < 256; ++i) {
    palette[i] = png_color{dacComponentTo8Bit(dac[3 * i]), dacComponentTo8Bit(dac[3 * i + 1]),
                           dacComponentTo8Bit(dac[3 * i + 2])};
  }
  png_set_PLTE(png, info, palette, 256);
  png_write_info(png, info);
  for (int y = 0; y < kHeight; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + y * kWidth));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

void encodeZlibRgb(const uint8_t* pixels, const uint8_t* dac, std::string& out) {
  std::string rgb(kPixelCount * 3, '\0');
  for (size_t i = 0; i < kPixelCount; ++i) {
    const uint8_t* entry = dac + 3 * pixels[i];
    rgb[3 * i] = static_cast<char>(dacComponentTo8Bit(entry[0]));
    rgb[3 * i + 1] = static_cast<char>(dacComponentTo8Bit(entry[1]));
    rgb[3 * i + 2] = static_cast<char>(dacComponentTo8Bit(entry[2]));
  }
  uLongf size = compressBound(rgb.size());
  out.resize(size);
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(rgb.data()),
            rgb.size(), Z_BEST_SPEED);
  out.resize(size);
}

void appendKittyChunks(std::string_view keys, std::string_view data, std::string& out) {
  size_t at = 0;
  do {
    const size_t length = std::min(kChunkBytes, data.size() - at);
    const bool more = at + length < data.size();
    out += "\x1b_G";
    if (at == 0) {
      out += keys;
      out += ',';
    }
    out += more ? "m=1;" : "m=0;";
    appendBase64(data.substr(at, length), out);
    out += "\x1b\\";
    at += length;
  } while (at < data.size());
}

void renderKittyPicture(KittyPicture& picture, const VideoPicture& video, std::string& out) {
  const uint8_t* pixels = nullptr;
  const uint8_t* dac = nullptr;
  if (!takeChangedPicture(picture.sent, video, &pixels, &dac, out)) return;
  encodeIndexedPng(pixels, dac, picture.png);
  appendCursorTo(out, picture.cells.row, picture.cells.column);
  // Transmit and place (a=T) as image and placement 1313, which replaces both; q=2: no answers,
  // C=1: the cursor stays, so nothing scrolls.
  std::string keys = "a=T,f=100,t=d,q=2,C=1,i=1313,p=1,c=";
  appendDecimal(keys, picture.cells.columns);
  keys += ",r=";
  appendDecimal(keys, picture.cells.rows);
  appendKittyChunks(keys, picture.png, out);
}

}  // namespace mode13::host
