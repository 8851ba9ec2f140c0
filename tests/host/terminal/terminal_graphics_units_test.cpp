// The terminal's pixel outputs without a terminal: the answers taken out of the input, the
// choice and layout of the output, the sixel stream decoded back by a small decoder here, and the
// kitty upload decoded back with libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/kitty_picture.h"
#include "host/terminal/sixel_picture.h"
#include "host/terminal/terminal_answers.h"

namespace mode13::host {
namespace {

// --- The answers -----------------------------------------------------------------------------

struct AnswerCase {
  std::vector<std::string> reads;
  std::string keys;
  bool kitty = false;
  bool sixel = false;
  bool attributes = false;
  CellPixels cell{};
  CellPixels area{};
};

TEST(TerminalAnswers, AreTakenOutOfTheKeysAndRead) {
  const AnswerCase cases[] = {
      {{"\x1b_Gi=31;OK\x1b\\\x1b[?62;c"}, "", true, false, true},
      {{"a\x1b_Gi=31;OK\x1b\\b"}, "ab", true},
      // An answer cut in two by the link, and a key typed after it.
      {{"\x1b_Gi=3", "1;O", "K\x1b\\x"}, "x", true},
      {{"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\"}, "", false},
      {{"\x1b_Gi=7;OK\x1b\\"}, "", false},  // not our question's
      {{"\x1b[?63;1;2;4;6c"}, "", false, true, true},
      {{"\x1b[?64;14;44c"}, "", false, false, true},  // 14 and 44 are not 4
      {{"\x1b[6;20;10t\x1b[4;600;800t"}, "", false, false, false, {10, 20}, {800, 600}},
      // Sizes no terminal has are taken out but not believed.
      {{"\x1b[6;0;10t\x1b[6;99999;99999t\x1b[4;600;99999999t"}, ""},
      // Keys and answers that are not ours pass: an arrow, the keyboard protocol's flags, a size
      // in cells.
      {{"\x1b[A\x1b[?11u\x1b[8;24;80t\x1b"}, "\x1b[A\x1b[?11u\x1b[8;24;80t\x1b"},
      // An answer cut short ends at the next sequence or at any byte its text cannot hold: the
      // device attributes after it, Ctrl+C, a key report in a later read. Its end cut in two
      // still ends it.
      {{"\x1b_Gi=31;\x1b[?62;c"}, "", false, false, true},
      {{"\x1b_Gi=31;OK\x03"}, "\x03"},
      {{"\x1b_Gi=31;", "\x1b[32u"}, "\x1b[32u"},
      {{"\x1b_Gi=31;OK\x1b", "\\x"}, "x", true},
  };
  for (const AnswerCase& c : cases) {
    TerminalAnswers answers;
    std::string keys;
    for (const std::string& read : c.reads) keys += takeTerminalAnswers(answers, read, 0);
    SCOPED_TRACE(::testing::PrintToString(c.reads));
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(answers.kittyGraphics, c.kitty);
    EXPECT_EQ(answers.sixel, c.sixel);
    EXPECT_EQ(answers.attributesSeen, c.attributes);
    EXPECT_EQ(answers.cellWidth, c.cell.width);
    EXPECT_EQ(answers.cellHeight, c.cell.height);
    EXPECT_EQ(answers.areaWidth, c.area.width);
    EXPECT_EQ(answers.areaHeight, c.area.height);
  }
}

// An answer that never ends is given up on after a while: what came in later reads were keys.
TEST(TerminalAnswers, AnAnswerThatNeverEndsIsGivenUpOn) {
  constexpr uint64_t ms = 1'000'000;
  TerminalAnswers answers;
  EXPECT_EQ(takeTerminalAnswers(answers, "\x1b_Gi=31;", 100 * ms), "");
  EXPECT_EQ(takeTerminalAnswers(answers, " p", 600 * ms), "");
  EXPECT_EQ(giveUpOnAnswer(answers, 1099 * ms), "");
  EXPECT_EQ(giveUpOnAnswer(answers, 1100 * ms), " p");
  EXPECT_EQ(giveUpOnAnswer(answers, 2000 * ms), "");
  EXPECT_EQ(takeTerminalAnswers(answers, " ", 2000 * ms), " ");
  EXPECT_FALSE(answers.kittyGraphics);
}

TEST(TerminalAnswers, ChooseTheOutputAndTheCellSize) {
  TerminalAnswers both;
  both.kittyGraphics = both.sixel = true;
  TerminalAnswers sixel;
  sixel.sixel = true;
  EXPECT_EQ(chooseTerminalGraphics(TerminalGraphics::automatic, both), TerminalGraphics::kitty);
  EXPECT_EQ(chooseTerminalGraphics(TerminalGraphics::automatic, sixel), TerminalGraphics::sixel);
  EXPECT_EQ(chooseTerminalGraphics(TerminalGraphics::automatic, {}), TerminalGraphics::blocks);
  EXPECT_EQ(chooseTerminalGraphics(TerminalGraphics::blocks, both), TerminalGraphics::blocks);
  EXPECT_EQ(chooseTerminalGraphics(TerminalGraphics::sixel, {}), TerminalGraphics::sixel);

  TerminalAnswers sizes;
  sizes.cellWidth = 9;
  sizes.cellHeight = 18;
  sizes.areaWidth = 1000;
  sizes.areaHeight = 500;
  TerminalAnswers areaOnly;
  areaOnly.areaWidth = 1000;
  areaOnly.areaHeight = 500;
  const auto cell = [](CellPixels c) { return std::pair(c.width, c.height); };
  EXPECT_EQ(cell(cellPixelsFor(100, 25, 800, 400, sizes)), std::pair(8, 16));  // the ioctl first
  EXPECT_EQ(cell(cellPixelsFor(100, 25, 0, 0, sizes)), std::pair(9, 18));
  EXPECT_EQ(cell(cellPixelsFor(100, 25, 0, 0, areaOnly)), std::pair(10, 20));
  EXPECT_EQ(cell(cellPixelsFor(100, 25, 0, 0, {})), std::pair(0, 0));
}

// --- Layouts ---------------------------------------------------------------------------------

TEST(PixelLayouts, KittyTakesTheLargestCentred4To3BlockOfCells) {
  struct Case {
    TerminalSize size;
    CellPixels cell;
    CellRect expected;
  };
  const Case cases[] = {
      {{80, 24}, {10, 25}, {0, 0, 80, 24}},    // 800 x 600: exactly 4:3
      {{160, 50}, {8, 16}, {13, 0, 133, 50}},  // 1280 x 800: 1066 x 800
      {{80, 60}, {10, 20}, {0, 15, 80, 30}},   // 800 x 1200: 800 x 600
      {{80, 25}, {}, {7, 0, 66, 25}},          // unknown cells, twice as tall as wide
      {{1, 1}, {8, 16}, {0, 0, 1, 1}},         // never nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.columns << "x" << c.size.rows);
    EXPECT_EQ(kittyPictureCells(c.size, c.cell), c.expected);
  }
}

TEST(PixelLayouts, SixelTakesTheLargestWholeScaleCentredAndClearOfTheLastRow) {
  struct Case {
    TerminalSize size;
    CellPixels cell;
    SixelLayout expected;
  };
  const Case cases[] = {
      // 640 x 400 pixels, 384 usable: 1x (320 x 240) at (160, 80).
      {{80, 25}, {8, 16}, {20, 5, 0, 0, 1}},
      // 1280 x 800, 784 usable: 3x (960 x 720) at (160, 40), kept above the last row (64).
      {{160, 50}, {8, 16}, {20, 2, 0, 8, 3}},
      // 700 x 500 in cells of 7 x 20: 2x (640 x 480) just fits the 480 usable, at (30, 0).
      {{100, 25}, {7, 20}, {4, 0, 2, 0, 2}},
      // A screen larger than any: 16x at most.
      {{2000, 1000}, {40, 80}, {936, 476, 0, 0, 16}},
      // Too small for 1x: still 1x, from the corner.
      {{20, 5}, {8, 16}, {0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size.columns << "x" << c.size.rows);
    EXPECT_EQ(sixelLayoutFor(c.size, c.cell), c.expected);
  }
}

// --- Sixel decoded back ----------------------------------------------------------------------

struct Decoded {
  int width = 0, height = 0;
  std::vector<int> registers;                 // per pixel; -1 where nothing was drawn
  std::map<int, std::array<int, 3>> colours;  // register: percent
  int definitions = 0;
};

// A decoder of the sixel subset a terminal needs for our stream: raster attributes, RGB colour
// definitions, colour selection, repeats, graphics carriage return and new line.
std::optional<Decoded> decodeSixel(const std::string& stream) {
  if (stream.rfind("\x1bP0;1;0q", 0) != 0 || stream.size() < 10 ||
      stream.substr(stream.size() - 2) != "\x1b\\") {
    return std::nullopt;
  }
  Decoded d;
  size_t at = 8;
  const auto number = [&] {
    int value = 0;
    while (at < stream.size() && std::isdigit(static_cast<unsigned char>(stream[at]))) {
      value = value * 10 + (stream[at++] - '0');
    }
    return value;
  };
  if (stream[at++] != '"') return std::nullopt;
  number();
  ++at;
  number();
  ++at;
  d.width = number();
  ++at;
  d.height = number();
  d.registers.assign(static_cast<size_t>(d.width) * d.height, -1);
  int x = 0, band = 0, colour = 0;
  while (at < stream.size() - 2) {
    const char c = stream[at];
    if (c == '#') {
      ++at;
      colour = number();
      if (stream[at] == ';') {
        ++at;
        if (number() != 2) return std::nullopt;
        std::array<int, 3> rgb{};
        for (int& part : rgb) {
          ++at;
          part = number();
        }
        d.colours[colour] = rgb;
        ++d.definitions;
      }
      continue;
    }
    int repeat = 1;
    if (c == '!') {
      ++at;
      repeat = number();
    }
    const char data = stream[at++];
    if (data == '$') {
      x = 0;
    } else if (data == '-') {
      x = 0;
      ++band;
    } else if (data >= '?' && data <= '~') {
      for (int i = 0; i < repeat; ++i, ++x) {
        for (int bit = 0; bit < 6; ++bit) {
          const int y = band * 6 + bit;
          if (((data - '?') >> bit & 1) == 0) continue;
          if (x >= d.width || y >= d.height) return std::nullopt;
          d.registers[static_cast<size_t>(y) * d.width + x] = colour;
        }
      }
    } else {
      return std::nullopt;
    }
  }
  return d;
}

struct TestPicture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64000);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768);
};

// Runs of many colours and single pixels, all 256 entries used, DAC values at both ends.
TestPicture busyPicture() {
  TestPicture p;
  std::mt19937 random(7);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    p.pixels[i] = static_cast<uint8_t>(random() % 5 == 0 ? random() : (i / 7) % 256);
  }
  for (size_t i = 0; i < p.dac.size(); ++i) p.dac[i] = static_cast<uint8_t>(random() % 64);
  p.dac[0] = p.dac[1] = p.dac[2] = 0;
  p.dac[3] = p.dac[4] = p.dac[5] = 63;
  return p;
}

TEST(SixelEncoder, DecodesBackToThePictureThroughTheDacAtEveryScale) {
  const TestPicture picture = busyPicture();
  for (const SixelLayout layout :
       {SixelLayout{0, 0, 0, 0, 1}, SixelLayout{0, 0, 3, 5, 2}, SixelLayout{0, 0, 7, 11, 3}}) {
    SCOPED_TRACE(::testing::Message() << "scale " << layout.scale);
    SixelScratch scratch;
    std::string out;
    encodeSixel(picture.pixels.data(), picture.dac.data(), layout, scratch, out);
    const auto decoded = decodeSixel(out);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, layout.marginLeft + 320 * layout.scale);
    EXPECT_EQ(decoded->height, layout.marginTop + 240 * layout.scale);
    EXPECT_EQ(decoded->definitions, 256);  // each colour once, none beyond the DAC
    for (const auto& [reg, percent] : decoded->colours) {
      for (int part = 0; part < 3; ++part) {
        const int shown = (percent[part] * 255 + 50) / 100;
        EXPECT_LE(std::abs(shown - dacComponentTo8Bit(picture.dac[3 * reg + part])), 2);
      }
    }
    int wrong = 0;
    for (int y = 0; y < decoded->height; ++y) {
      for (int x = 0; x < decoded->width; ++x) {
        const int reg = decoded->registers[static_cast<size_t>(y) * decoded->width + x];
        const int px = x - layout.marginLeft, py = y - layout.marginTop;
        const int want =
            px < 0 || py < 0
                ? -1
                : picture.pixels[static_cast<size_t>(py * 200 / (240 * layout.scale)) * 320 +
                                 px / layout.scale];
        wrong += reg != want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The scale stretches rows to 4:3: 200 rows to 240 per scale, each source row 1 or 2 times at 1x.
TEST(SixelEncoder, RowsAreStretchedEvenlyTo4To3) {
  for (int scale = 1; scale <= 4; ++scale) {
    std::vector<int> count(200);
    for (int row = 0; row < 240 * scale; ++row) ++count[sixelSourceRow(row, scale)];
    for (int c : count) {
      EXPECT_GE(c, scale);
      EXPECT_LE(c, scale + (scale + 4) / 5);
    }
  }
}

// --- kitty decoded back ----------------------------------------------------------------------

std::string decodeBase64(const std::string& text) {
  std::string out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::strchr(digits, c);
    if (c == '=' || at == nullptr) break;
    group = group << 6 | static_cast<uint32_t>(at - digits);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(group >> bits & 0xFF);
    }
  }
  return out;
}

struct Upload {
  std::string keys;  // of the first command
  std::string data;  // the payload, decoded
  int commands = 0;
  bool endsClean = true;  // m=1 on all but the last, m=0 on it, payloads within 4096
};

Upload readUpload(const std::string& out) {
  Upload upload;
  for (size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at)) {
    const size_t end = out.find("\x1b\\", at);
    const std::string command = out.substr(at + 3, end - at - 3);
    const size_t semicolon = command.find(';');
    const std::string keys = command.substr(0, semicolon);
    const std::string payload = command.substr(semicolon + 1);
    if (upload.commands++ == 0) upload.keys = keys;
    const bool last = out.find("\x1b_G", end) == std::string::npos;
    upload.endsClean = upload.endsClean && payload.size() <= 4096 && keys.size() >= 3 &&
                       keys.substr(keys.size() - 3) == (last ? "m=0" : "m=1");
    upload.data += decodeBase64(payload);
    at = end;
  }
  return upload;
}

std::optional<TestPicture> decodePng(const std::string& data) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
  if (image.width != 320 || image.height != 200 || (image.format & PNG_FORMAT_FLAG_COLORMAP) == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  TestPicture picture;
  std::vector<uint8_t> colourMap(256 * 3);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 320, colourMap.data())) {
    return std::nullopt;
  }
  picture.dac = colourMap;  // 8-bit here
  return picture;
}

TEST(KittyPicture, UploadsTheExactPictureInPlaceOnlyWhenItChanges) {
  const TestPicture source = busyPicture();
  VideoPicture video;
  video.mode = 0x13;
  std::copy(source.pixels.begin(), source.pixels.end(), video.pixels.begin());
  std::copy(source.dac.begin(), source.dac.end(), video.dac.begin());
  KittyPicture picture;
  resizeKittyPicture(picture, TerminalSize{160, 50}, CellPixels{8, 16});
  std::string out;
  renderKittyPicture(picture, video, out);
  EXPECT_EQ(out.rfind("\x1b[0;48;2;0;0;0m\x1b[2J", 0), 0u) << "the first picture clears to black";
  EXPECT_NE(out.find("\x1b[1;14H\x1b_G"), std::string::npos) << "not placed at its cell";
  const Upload upload = readUpload(out);
  EXPECT_GT(upload.commands, 1);
  EXPECT_TRUE(upload.endsClean);
  EXPECT_EQ(upload.keys, "a=T,f=100,t=d,q=2,C=1,i=1313,p=1,c=133,r=50,m=1");
  const auto decoded = decodePng(upload.data);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->pixels, source.pixels);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(decoded->dac[i], dacComponentTo8Bit(source.dac[i])) << i;

  out.clear();
  renderKittyPicture(picture, video, out);
  EXPECT_EQ(out, "") << "the same picture was uploaded again";
  video.dac[5] ^= 1;
  renderKittyPicture(picture, video, out);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << "a new picture must not clear the screen";
  EXPECT_EQ(readUpload(out).keys, upload.keys) << "not the same image and placement";

  out.clear();
  video.mode = 0x03;
  renderKittyPicture(picture, video, out);
  const auto text = decodePng(readUpload(out).data);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->pixels, std::vector<uint8_t>(64000, 0));
  EXPECT_EQ(std::vector<uint8_t>(text->dac.begin(), text->dac.begin() + 3),
            std::vector<uint8_t>(3, 0))
      << "a text screen is black";
}

TEST(KittyPicture, ZlibRgbHoldsThePictureThroughTheDac) {
  const TestPicture source = busyPicture();
  std::string compressed;
  encodeZlibRgb(source.pixels.data(), source.dac.data(), compressed);
  std::vector<uint8_t> rgb(64000 * 3);
  uLongf size = rgb.size();
  ASSERT_EQ(uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
                       compressed.size()),
            Z_OK);
  ASSERT_EQ(size, rgb.size());
  for (size_t i = 0; i < 64000; ++i) {
    for (size_t part = 0; part < 3; ++part) {
      ASSERT_EQ(rgb[3 * i + part], dacComponentTo8Bit(source.dac[3 * source.pixels[i] + part]));
    }
  }
}

}  // namespace
}  // namespace mode13::host
