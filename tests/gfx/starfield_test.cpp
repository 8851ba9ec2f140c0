// The star field's incremental drawing: plot bounds, colours by depth, respawns and the erase
// pass that keeps the backdrop clean.
#include "gfx/starfield.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gfx/random.h"
#include "host/machine.h"
#include "services/platform.h"

namespace mode13 {
namespace {

// The star field over buffers of the test's own. Every star but star 0 is parked beyond the
// near limit, where it is rejected (and respawned) without drawing anything.
class StarfieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backdrop.assign(frameBytes, 0);
    starfield.backdrop = backdrop.data();
    starfield.stars = stars;
    starfield.trails = trails;
    randomState = 12345;
    for (Vertex& star : stars) star = Vertex{};
    parkOthers();
  }
  // Parked stars respawn when they are rejected, so they are parked again before every frame.
  void parkOthers() {
    for (int i = 1; i < starCount; ++i) {
      stars[i] = Vertex{};
      stars[i].viewZ = 51;
    }
  }
  void TearDown() override { resetStarfieldState(); }

  uint8_t pixel(int x, int y) const { return backdrop[frameWidth * y + x]; }
  int litPixels() const {
    int count = 0;
    for (uint8_t value : backdrop) count += value != 0;
    return count;
  }
  void placeStar0(int16_t x, int16_t y, int16_t z) {
    stars[0].viewX = x;
    stars[0].viewY = y;
    stars[0].viewZ = z;
  }

  std::vector<uint8_t> backdrop;
  Vertex stars[starCount];
  StarTrail trails[starCount];
};

TEST_F(StarfieldTest, PlotAcceptsColumns0To318AndRows0To198UpToDepth50) {
  const struct {
    int16_t x, y, z;
    int16_t result;
  } cases[] = {
      {318, 198, 0, 0}, {0, 0, 50, 0},   {319, 100, 0, 1},  {100, 199, 0, 1},
      {-1, 100, 0, 1},  {100, -1, 0, 1}, {100, 100, 51, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plotStar(c.x, c.y, c.z, 0x117), c.result) << c.x << "," << c.y << "," << c.z;
    if (c.result == 0) {
      EXPECT_EQ(pixel(c.x, c.y), 0x17);  // the colour's low 8 bits
    }
  }
  EXPECT_EQ(litPixels(), 2);
  eraseStar(318, 198);
  EXPECT_EQ(pixel(318, 198), 0);
}

TEST_F(StarfieldTest, HeadAndTailColoursFollowDepth) {
  const struct {
    int16_t z;
    uint8_t head;
  } cases[] = {{-200, 25}, {-185, 25}, {-184, 24}, {-153, 23}, {-137, 22}, {-121, 21},
               {-105, 20}, {-89, 19},  {-73, 18},  {-57, 17},  {-56, 16},  {50, 16}};
  for (const auto& c : cases) {
    SetUp();
    placeStar0(0, 0, c.z);  // a star on the axis stays at the centre
    updateStarfield();
    EXPECT_EQ(pixel(160, 95), c.head) << c.z;
    EXPECT_EQ(pixel(0, 0), c.head + 3) << c.z;  // the first tail is at the corner
    EXPECT_EQ(stars[0].viewZ, c.z + 2);
    EXPECT_EQ(litPixels(), 2);
  }
}

TEST_F(StarfieldTest, HeadAtTheLastDrawableColumnAndRowStaysAlive) {
  // At z = 0 the divisor is 50: the screen position is the centre plus the view position.
  placeStar0(158, 103, 0);
  updateStarfield();
  EXPECT_EQ(pixel(318, 198), 16);
  EXPECT_EQ(stars[0].viewZ, 2);
  EXPECT_EQ(trails[0].x, 0);
  parkOthers();
  updateStarfield();
  EXPECT_EQ(trails[0].x, 318);  // the tail is last frame's head
  EXPECT_EQ(trails[0].y, 198);
  EXPECT_EQ(pixel(318, 198), 19);
}

TEST_F(StarfieldTest, OffScreenHeadRespawnsFarAwayWithItsTailDrawn) {
  for (const auto& [x, y] : {std::pair<int16_t, int16_t>{159, 0}, {0, 104}}) {
    SetUp();
    placeStar0(x, y, 0);
    updateStarfield();
    EXPECT_EQ(pixel(0, 0), 19) << x << "," << y;  // the tail at the corner is drawn
    EXPECT_EQ(litPixels(), 1);
    EXPECT_EQ(stars[0].viewZ, -200);
    EXPECT_EQ(stars[0].screenX, 0);
    EXPECT_EQ(stars[0].screenY, 0);
    EXPECT_GE(stars[0].viewX, -375);
    EXPECT_LE(stars[0].viewX, 474);
    EXPECT_GE(stars[0].viewY, -260);
    EXPECT_LE(stars[0].viewY, 359);

    // The frame after a respawn the tail is at the corner again, in the darkest star colour.
    parkOthers();
    updateStarfield();
    EXPECT_EQ(pixel(0, 0), 28);
    EXPECT_EQ(stars[0].viewZ, -198);
  }
}

TEST_F(StarfieldTest, StarPassingDepth50RespawnsEvenOnScreen) {
  placeStar0(0, 0, 50);
  updateStarfield();
  EXPECT_EQ(pixel(160, 95), 16);  // 50 is still drawn
  EXPECT_EQ(stars[0].viewZ, 52);
  parkOthers();
  updateStarfield();
  EXPECT_EQ(stars[0].viewZ, -200);
  EXPECT_EQ(litPixels(), 0);  // both head and tail rejected, last frame's pixels erased
}

TEST_F(StarfieldTest, EveryLitPixelBelongsToAStarAfterEachFrame) {
  for (Vertex& star : stars) {
    star.viewX = static_cast<int16_t>(randomBelow(850, 0x3FF) - 375);
    star.viewY = static_cast<int16_t>(randomBelow(600, 0x3FF) - 250);
    star.viewZ = static_cast<int16_t>(-randomBelow(200, 0x1FF));
  }
  for (int frame = 0; frame < 400; ++frame) {
    updateStarfield();
    std::set<int> owned;
    for (int i = 0; i < starCount; ++i) {
      owned.insert(frameWidth * stars[i].screenY + stars[i].screenX);
      owned.insert(frameWidth * trails[i].y + trails[i].x);
    }
    for (int offset = 0; offset < frameBytes; ++offset) {
      if (backdrop[offset] != 0) {
        ASSERT_TRUE(owned.count(offset)) << "frame " << frame << " offset " << offset;
        ASSERT_GE(backdrop[offset], 16);
        ASSERT_LE(backdrop[offset], 28);
      }
    }
  }
  EXPECT_GT(litPixels(), 100);
}

// initStarfield on the machine: its two blocks from DOS, the layout seeded from the BIOS tick
// count, and -1 when either block is refused.
struct StarLayout {
  std::vector<int16_t> values;
  bool operator==(const StarLayout&) const = default;
};

StarLayout startLayout(uint32_t biosTicks, int16_t* result = nullptr, uint32_t kb = 600,
                       bool* gotStarBlock = nullptr) {
  host::MachineOptions options;
  options.framesPerSecond = 0;
  options.biosTicksAtStart = biosTicks;
  options.conventionalKb = kb;
  host::Machine machine(options);
  resetStarfieldState();
  std::vector<uint8_t> backdrop(frameBytes);
  const int16_t status = initStarfield(backdrop.data());
  if (result != nullptr) *result = status;
  if (gotStarBlock != nullptr) *gotStarBlock = starfield.stars != nullptr;
  StarLayout layout;
  if (status == 0) {
    EXPECT_EQ(starfield.backdrop, backdrop.data());
    for (int i = 0; i < starCount; ++i) {
      const Vertex& star = starfield.stars[i];
      layout.values.insert(layout.values.end(), {star.viewX, star.viewY, star.viewZ});
      EXPECT_TRUE(star.viewX >= -375 && star.viewX <= 474) << star.viewX;
      EXPECT_TRUE(star.viewY >= -250 && star.viewY <= 349) << star.viewY;
      EXPECT_TRUE(star.viewZ >= -199 && star.viewZ <= 0) << star.viewZ;
      EXPECT_EQ(star.screenX, 0);
      EXPECT_EQ(starfield.trails[i].x, 0);
      EXPECT_EQ(starfield.trails[i].y, 0);
    }
  }
  resetStarfieldState();
  return layout;
}

TEST(InitStarfield, SeedsTheLayoutFromTheBiosTickCount) {
  int16_t result = -2;
  const StarLayout first = startLayout(1000, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(startLayout(1000), first);
  EXPECT_NE(startLayout(1001), first);
}

TEST(InitStarfield, FailsWhenEitherBlockIsRefused) {
  // Each block costs its paragraphs and one of DOS's own: 1 KiB holds neither the 101
  // paragraphs of the stars nor, at 2 KiB, the 26 of the trails after them.
  for (const uint32_t kb : {1u, 2u}) {
    int16_t result = 0;
    bool gotStarBlock = false;
    startLayout(1000, &result, kb, &gotStarBlock);
    EXPECT_EQ(result, -1) << kb << " KiB";
    EXPECT_EQ(gotStarBlock, kb == 2) << kb << " KiB";
  }
}

}  // namespace
}  // namespace mode13
