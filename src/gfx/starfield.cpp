// The star field behind the cube and the balls: 100 stars streaming out of the centre toward
// the viewer, kept in the backdrop buffer and changed incrementally, two pixels per star.
#include "gfx/starfield.h"

#include "gfx/random.h"
#include "services/dos_memory.h"

namespace mode13 {

Starfield starfield;

namespace {

constexpr uint16_t starBlockParagraphs = 101;
constexpr uint16_t trailBlockParagraphs = 26;

constexpr int16_t starDistance = 50;
constexpr int16_t starCentreX = 160;
constexpr int16_t starCentreY = 95;
constexpr int16_t starSpeed = 2;
constexpr int16_t respawnZ = -200;

// Columns 0 to 318 and rows 0 to 198: the last column and row are never drawn.
constexpr int16_t plotLimitX = 319;
constexpr int16_t plotLimitY = 199;

constexpr int16_t brightestStarColour = 16;
constexpr int16_t tailDarkening = 3;

int16_t randomStarX() {
  return static_cast<int16_t>(randomBelow(850, 0x3FF) - 375);
}

// The start-up layout is a little narrower in y than the respawn range below.
int16_t startStarY() {
  return static_cast<int16_t>(randomBelow(600, 0x3FF) - 250);
}
int16_t respawnStarY() {
  return static_cast<int16_t>(randomBelow(620, 0x3FF) - 260);
}

// One ramp step per 16 units of depth, from 25 at z = -200 up to the brightest entry.
int16_t headColour(int16_t z) {
  const int c = 25 - ((z + 200) >> 4);
  return static_cast<int16_t>(c < brightestStarColour ? brightestStarColour : c);
}

int pixelOffset(int16_t x, int16_t y) {
  return frameWidth * y + x;
}

}  // namespace

int16_t initStarfield(FrameBuffer backdrop) {
  starfield.backdrop = backdrop;
  uint8_t* starBlock = allocateParagraphs(starBlockParagraphs);
  if (starBlock == nullptr) return -1;
  starfield.stars = reinterpret_cast<Vertex*>(starBlock);
  uint8_t* trailBlock = allocateParagraphs(trailBlockParagraphs);
  if (trailBlock == nullptr) return -1;
  starfield.trails = reinterpret_cast<StarTrail*>(trailBlock);

  seedRandom();
  for (int i = 0; i < starCount; ++i) {
    Vertex& star = starfield.stars[i];
    star.viewX = randomStarX();
    star.viewY = startStarY();
    star.viewZ = static_cast<int16_t>(-randomBelow(200, 0x1FF));
    starfield.trails[i] = StarTrail{};
    star.screenX = 0;
    star.screenY = 0;
  }
  return 0;
}

int16_t plotStar(int16_t x, int16_t y, int16_t z, int16_t colour) {
  if (z > starDistance) return 1;
  if (x < 0 || x >= plotLimitX) return 1;
  if (y < 0 || y >= plotLimitY) return 1;
  starfield.backdrop[pixelOffset(x, y)] = static_cast<uint8_t>(colour);
  return 0;
}

// Unchecked: only positions that plotStar accepted, or (0, 0), are ever stored.
void eraseStar(int16_t x, int16_t y) {
  starfield.backdrop[pixelOffset(x, y)] = 0;
}

void updateStarfield() {
  Vertex* stars = starfield.stars;
  StarTrail* trails = starfield.trails;
  for (int i = 0; i < starCount; ++i) {
    eraseStar(stars[i].screenX, stars[i].screenY);
    eraseStar(trails[i].x, trails[i].y);
  }
  // In index order, so a later star's pixels cover an earlier one's where they meet.
  for (int i = 0; i < starCount; ++i) {
    Vertex& star = stars[i];
    trails[i] = StarTrail{star.screenX, star.screenY};
    projectVertex(star, starDistance, starCentreX, starCentreY);
    const int16_t z = star.viewZ;
    const int16_t colour = headColour(z);
    plotStar(trails[i].x, trails[i].y, z, static_cast<int16_t>(colour + tailDarkening));
    if (plotStar(star.screenX, star.screenY, z, colour) == 0) {
      star.viewZ = static_cast<int16_t>(z + starSpeed);
    } else {
      star.viewX = randomStarX();
      star.viewY = respawnStarY();
      star.viewZ = respawnZ;
      star.screenX = 0;
      star.screenY = 0;
    }
  }
}

void resetStarfieldState() {
  starfield = Starfield{};
}

}  // namespace mode13
