// The CRT look's reference: its tiers, one lit pixel's two scanlines and their profile, the
// mask's period in device pixels, the brightness it keeps, sRGB out, and the whole picture
// against the plain per-pixel definition.
#include "host/look/crt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/front_end.h"

namespace mode13::host {
namespace {

// A 320 x 200 picture of one colour, palette entry 1 (6-bit DAC values), on entry 0 (black).
struct Picture {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(64000, 0);
  std::vector<uint8_t> dac = std::vector<uint8_t>(768, 0);
  void colour(int entry, uint8_t red, uint8_t green, uint8_t blue) {
    dac[3 * entry] = red, dac[3 * entry + 1] = green, dac[3 * entry + 2] = blue;
  }
};

Picture field(uint8_t level) {
  Picture picture;
  picture.colour(1, level, level, level);
  std::fill(picture.pixels.begin(), picture.pixels.end(), 1);
  return picture;
}

// The look drawn, as light per channel (the 8-bit sRGB output decoded).
struct Drawn {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  float light(int x, int y, int channel) const {
    const uint32_t pixel = pixels[static_cast<size_t>(y) * width + x];
    return srgbToLinear(static_cast<uint8_t>(pixel >> (16 - 8 * channel)));
  }
  // The three columns' mean: one period of the mask, whose factors average 1.
  float rowLight(int x, int y, int channel) const {
    return (light(x, y, channel) + light(x + 1, y, channel) + light(x + 2, y, channel)) / 3;
  }
  float luminance(int x, int y) const {
    return 0.2126f * light(x, y, 0) + 0.7152f * light(x, y, 1) + 0.0722f * light(x, y, 2);
  }
};

Drawn draw(const Picture& picture, int width, int height, bool halvedColour = false) {
  CrtRenderer renderer;
  prepareCrt(renderer, width, height, halvedColour);
  Drawn drawn{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
  drawCrt(renderer, picture.pixels.data(), picture.dac.data(), PixelLayout{}, drawn.pixels.data(),
          static_cast<size_t>(width));
  return drawn;
}

TEST(CrtLook, TiersFollowTheDevicePixelsOfEachScanline) {
  const struct {
    int height;
    CrtTier tier;
    bool masked;
    int taps;
  } cases[] = {
      {2160, CrtTier::fine, true, 2},     {1200, CrtTier::fine, true, 2},
      {1199, CrtTier::standard, true, 2}, {960, CrtTier::standard, true, 2},
      {800, CrtTier::standard, true, 2},  {799, CrtTier::soft, false, 3},
      {480, CrtTier::soft, false, 3},     {400, CrtTier::soft, false, 3},
      {399, CrtTier::flat, false, 3},     {100, CrtTier::flat, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const CrtParameters p = crtParameters(c.height * 4 / 3, c.height);
    EXPECT_EQ(p.tier, c.tier);
    EXPECT_EQ(p.maskStrength > 0, c.masked);
    EXPECT_EQ(crtTaps(p), c.taps);
    // Where the shaders take two scanlines a row, no third can reach it.
    if (c.taps == 2) {
      EXPECT_LE(p.widthBright + p.footprint / 2, 1.0f);
    }
    EXPECT_LE(p.widthDark, p.widthBright);
    EXPECT_LE(p.widthBright, 1.0f);
    // Colour at half resolution cannot hold the mask's columns; the rest stays.
    const CrtParameters halved = crtParameters(c.height * 4 / 3, c.height, true);
    EXPECT_EQ(halved.tier, c.tier);
    EXPECT_EQ(halved.maskStrength, 0);
    EXPECT_EQ(halved.widthDark, p.widthDark);
  }
}

// At 1600 x 1200 each scanline has three device rows: source row 100 is scanlines 200 and 201,
// rows 600 to 602 and 603 to 605, centred on rows 601 and 604.
TEST(CrtLook, OneLitPixelIsTwoScanlinesWhoseBeamWidensWithItsBrightness) {
  const auto column = [](uint8_t level) {
    Picture picture;
    picture.colour(1, level, level, level);
    picture.pixels[100 * 320 + 160] = 1;
    const Drawn drawn = draw(picture, 1600, 1200);
    std::vector<float> rows(1200);
    // Columns 801 to 803 lie inside the pixel's 800 to 804, away from its edges.
    for (int y = 0; y < 1200; ++y) rows[static_cast<size_t>(y)] = drawn.rowLight(801, y, 1);
    return rows;
  };
  const std::vector<float> dim = column(14);
  const std::vector<float> mid = column(40);
  const float midLight = srgbToLinear(dacComponentTo8Bit(40));

  for (int y = 0; y < 1200; ++y) {
    if (y < 599 || y > 606) {
      EXPECT_EQ(mid[static_cast<size_t>(y)], 0) << "row " << y;
    }
  }
  for (const auto& rows : {dim, mid}) {
    // Two scanlines: a peak on each centre, darker between them.
    EXPECT_GT(rows[601], rows[600]);
    EXPECT_GT(rows[601], rows[602]);
    EXPECT_GT(rows[604], rows[603]);
    EXPECT_GT(rows[604], rows[605]);
    EXPECT_NEAR(rows[601], rows[604], rows[601] * 0.02f);  // both scanlines draw the same row
  }
  // The dimmer beam is narrower: it leaves the rows beside its scanlines darker, relatively, and
  // the rows beyond them dark.
  EXPECT_LT(dim[602] / dim[601], mid[602] / mid[601]);
  EXPECT_LT(dim[600] / dim[601], mid[600] / mid[601]);
  EXPECT_EQ(dim[599], 0);
  EXPECT_EQ(dim[606], 0);
  EXPECT_GT(mid[599] + mid[606], 0);
  // The beam keeps the pixel's light: the six rows together hold six rows of it.
  float sum = 0;
  for (int y = 599; y <= 606; ++y) sum += mid[static_cast<size_t>(y)];
  EXPECT_NEAR(sum / 6, midLight, midLight * 0.03f);
}

TEST(CrtLook, TheMaskRepeatsEveryThreeDevicePixelsWhateverTheWidth) {
  const Picture grey = field(32);
  for (const int width : {1600, 2000, 1601}) {
    SCOPED_TRACE(width);
    const Drawn drawn = draw(grey, width, 1200);
    for (int x = 10; x + 3 < width - 10; ++x) {
      ASSERT_EQ(drawn.pixels[static_cast<size_t>(601) * width + x],
                drawn.pixels[static_cast<size_t>(601) * width + x + 3])
          << "column " << x;
    }
    // Column 3k is the red phosphor's, 3k + 1 the green's, 3k + 2 the blue's.
    for (int phase = 0; phase < 3; ++phase) {
      const int x = 300 + phase;
      for (int channel = 0; channel < 3; ++channel) {
        if (channel == phase) continue;
        EXPECT_GT(drawn.light(x, 601, phase), drawn.light(x, 601, channel));
      }
    }
  }
  // Without the mask (a small picture, or colour at half resolution) neighbours are alike.
  for (const auto& [height, halved] : {std::pair{480, false}, std::pair{960, true}}) {
    const Drawn drawn = draw(grey, height * 4 / 3, height, halved);
    for (int x = 10; x < 50; ++x) {
      EXPECT_EQ(drawn.pixels[static_cast<size_t>(height / 2) * drawn.width + x],
                drawn.pixels[static_cast<size_t>(height / 2) * drawn.width + x + 1]);
    }
  }
}

// A mid-grey field keeps the light of the sharp look, the same grey in every pixel, in every tier.
TEST(CrtLook, AMidGreyFieldKeepsTheSharpLooksBrightness) {
  const Picture grey = field(32);
  const float sharp = srgbToLinear(dacComponentTo8Bit(32));
  const struct {
    int width;
    int height;
    bool halved;
  } sizes[] = {{1600, 1200, false}, {1280, 960, false}, {1280, 800, false}, {1280, 800, true},
               {640, 480, false},   {426, 320, false},  {320, 240, false}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const Drawn drawn = draw(grey, size.width, size.height, size.halved);
    double sum = 0;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) sum += drawn.luminance(x, y);
    }
    const double mean = sum / (static_cast<double>(size.width) * size.height);
    std::printf("%dx%d%s: mean luminance %.4f, sharp %.4f (%+.1f %%)\n", size.width, size.height,
                size.halved ? " (4:2:0)" : "", mean, sharp, 100 * (mean / sharp - 1));
    EXPECT_NEAR(mean, sharp, sharp * 0.10);
  }
}

// The scanlines' contrast in a dark field (its brightest row over its darkest): plain from two
// device rows a scanline (an even number of rows among them, whose scanlines must not fall between
// two rows), faint below, where a row pattern would beat against the rows, and none under one
// row a scanline.
TEST(CrtLook, EachTierSoftensTheScanlines) {
  const Picture dark = field(16);
  const struct {
    int height;
    float least;
    float most;
  } cases[] = {{2000, 2.5f, INFINITY}, {1600, 2.5f, INFINITY}, {1200, 2.0f, INFINITY},
               {960, 2.0f, INFINITY},  {800, 2.0f, INFINITY},  {799, 1.0f, 1.1f},
               {600, 1.0f, 1.1f},      {480, 1.0f, 1.1f},      {399, 1.0f, 1.0f},
               {240, 1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const Drawn drawn = draw(dark, c.height * 4 / 3, c.height);
    float brightest = 0;
    float darkest = 1;
    for (int y = c.height / 4; y < c.height * 3 / 4; ++y) {
      const float light = drawn.rowLight(30, y, 1);
      brightest = std::max(brightest, light);
      darkest = std::min(darkest, light);
    }
    const float contrast = brightest / darkest;
    EXPECT_GE(contrast, c.least);
    EXPECT_LE(contrast, c.most);
  }
}

TEST(CrtLook, LightGoesOutAsTheNearestSrgbCode) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(linearToSrgb8(srgbToLinear(static_cast<uint8_t>(code))), code);
  }
  const auto encode = [](double light) {
    return light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
  };
  for (int step = 0; step <= 100000; ++step) {
    const float light = static_cast<float>(step) / 100000.0f;
    EXPECT_LE(std::abs(encode(light) * 255 - linearToSrgb8(light)), 0.5 + 1e-3) << light;
  }
  EXPECT_EQ(linearToSrgb8(-1), 0);
  EXPECT_EQ(linearToSrgb8(2), 255);
}

// drawCrt against the look's definition pixel by pixel from its plain parts, on a picture with
// every kind of neighbour: they may differ only where a sum's rounding crosses an sRGB code.
TEST(CrtLook, ThePictureIsTheDefinitionPixelByPixel) {
  Picture picture;
  for (int entry = 0; entry < 256; ++entry) {
    picture.colour(entry, static_cast<uint8_t>(entry % 64), static_cast<uint8_t>((entry * 7) % 64),
                   static_cast<uint8_t>((entry * 13) % 64));
  }
  for (int i = 0; i < 64000; ++i)
    picture.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 31 / 7);
  for (const auto& [width, height] :
       {std::pair{1600, 1200}, std::pair{1280, 800}, std::pair{640, 480}, std::pair{300, 200}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Drawn drawn = draw(picture, width, height);
    const CrtParameters p = crtParameters(width, height);
    int worst = 0;
    for (int y = 0; y < height; y += 7) {
      const float v = (static_cast<float>(y) + 0.5f + p.rowShift) * p.scanlinesPerRow - 0.5f;
      const float from = v - p.footprint / 2;
      const float to = v + p.footprint / 2;
      for (int x = 0; x < width; x += 3) {
        const float u = (static_cast<float>(x) + 0.5f) * 320.0f / static_cast<float>(width) - 0.5f;
        const int left = static_cast<int>(std::floor(u));
        const float weight = edgeWeight(p, u - std::floor(u));
        for (int channel = 0; channel < 3; ++channel) {
          float light = 0;
          // Every scanline that a beam no wider than one scanline can bring to the row.
          const int nearest = static_cast<int>(std::floor(v));
          for (int scanline = std::max(0, nearest - 2); scanline <= std::min(399, nearest + 3);
               ++scanline) {
            const uint8_t* row = picture.pixels.data() + (scanline / 2) * 320;
            const auto gun = [&](int column) {
              const int index = row[std::clamp(column, 0, 319)];
              return srgbToLinear(dacComponentTo8Bit(picture.dac[3 * index + channel]));
            };
            const float beam = gun(left) + (gun(left + 1) - gun(left)) * weight;
            light += beam * scanlineShare(beamWidth(p, beam), from - static_cast<float>(scanline),
                                          to - static_cast<float>(scanline));
          }
          const int want = linearToSrgb8(light / p.footprint * maskFactor(p, x, channel));
          const uint32_t pixel = drawn.pixels[static_cast<size_t>(y) * width + x];
          const int got = static_cast<int>((pixel >> (16 - 8 * channel)) & 0xFF);
          worst = std::max(worst, std::abs(got - want));
        }
      }
    }
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
}  // namespace mode13::host
