// Writing a picture as an 8-bit indexed PNG whose palette is the VGA DAC, and reading one back
// (libpng).
#include "host/files/png_image.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/files/unfinished_file.h"
#include "host/front_end.h"
#include "host/text/quoting.h"

namespace mode13::host {

namespace {

// libpng reports errors through longjmp; the message is kept for the caller.
struct PngFailure {
  // Stays empty until a callback or writeRows records a reason, and writeRows tests for that
  // before using its general text.
  std::string message;
};

// The file's writes, so that one that fails says why (libpng's own says only "Write Error").
struct PngOutput {
  FILE* file;
  PngFailure* failure;
};

void writePngData(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, output->file) != length) {
    // Taken from errno at once, and the jump skips onPngError, which would replace this reason
    // with libpng's own text.
    output->failure->message = std::strerror(errno);
    png_longjmp(png, 1);
  }
}

void flushPngData(png_structp png) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  if (std::fflush(output->file) != 0) {
    output->failure->message = std::strerror(errno);
    png_longjmp(png, 1);
  }
}

void onPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = message;
  // libpng does not allow an error handler to return; this jump lands at the setjmp in writeRows.
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

png_color expandDacEntry(const uint8_t* rgb) {
  return png_color{dacComponentTo8Bit(rgb[0]), dacComponentTo8Bit(rgb[1]),
                   dacComponentTo8Bit(rgb[2])};
}

bool writeRows(FILE* file, const uint8_t* pixels, int width, int height, const uint8_t* dac6,
               PngFailure& failure) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
  if (png == nullptr) {
    failure.message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // The palette and the row pointers are built before setjmp, so a later longjmp skips no
  // destructor and both vectors are freed on either return.
  std::vector<png_color> palette(256);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = expandDacEntry(dac6 + 3 * i);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // libpng takes non-const rows but only reads them when writing; with a width of 320, row 2
    // starts at byte 640.
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width);
  }
  // setjmp gives 0 on the first pass; any error in the calls below comes back here with a non-zero
  // value.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    if (failure.message.empty()) failure.message = "cannot encode the picture";
    png_destroy_write_struct(&png, &info);
    return false;
  }
  PngOutput output{file, &failure};
  png_set_write_fn(png, &output, writePngData, flushPngData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writeIndexedPng(const std::string& path, const uint8_t* pixels, int width, int height,
                     const uint8_t* dac6, std::string* error) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    if (error != nullptr) *error = "cannot write " + quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  PngFailure failure;
  bool ok = writeRows(file, pixels, width, height, dac6, failure);
  // The file is closed even after a failure. Closing flushes buffered bytes, so a full disk may
  // show only here, and an earlier reason is kept over this one.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    failure.message = std::strerror(errno);
  }
  if (ok) return true;
  removeUnfinishedFile(path);
  if (error != nullptr) *error = "cannot write " + quoted(path) + ": " + failure.message;
  return false;
}

// The three output pointers must not be null. A failed decode may leave pixels already
// overwritten, while dac6 is changed only on success.
bool readScreenshotPng(const std::string& path, std::vector<uint8_t>* pixels,
                       std::vector<uint8_t>* dac6, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": " + image.message;
    return false;
  }
  if (image.width != 320 || image.height != 200 || (image.format & PNG_FORMAT_FLAG_COLORMAP) == 0) {
    // Giving up between the begin and finish calls leaves libpng's read state allocated, so it is
    // released here; png_image_finish_read releases it itself.
    png_image_free(&image);
    *error = path + " is not a 320 x 200 indexed PNG";
    return false;
  }
  // Asks for three bytes per palette entry, which the 256 * 3 buffer below matches.
  image.format = PNG_FORMAT_RGB_COLORMAP;
  pixels->assign(320 * 200, 0);
  std::vector<uint8_t> colours(256 * 3, 0);
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, colours.data())) {
    *error = path + ": " + image.message;
    return false;
  }
  dac6->resize(colours.size());
  // Dropping the two low bits undoes dacComponentTo8Bit: 33 was written as 134, and 134 >> 2 is 33
  // again.
  for (size_t i = 0; i < colours.size(); ++i) (*dac6)[i] = static_cast<uint8_t>(colours[i] >> 2);
  return true;
}

}  // namespace mode13::host
