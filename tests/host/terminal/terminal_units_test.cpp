// The terminal front end's pure parts: where the picture goes, the colours of its cells and the
// bytes that draw only what changed; the keys read from kitty reports and legacy bytes.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/cell_picture.h"
#include "host/terminal/dot_oracle.h"
#include "host/terminal/key_reader.h"
#include "host/terminal/screen_model.h"

namespace mode13::host {

// GoogleTest finds a printer by argument-dependent lookup, so it stands in the namespace and not
// in the unnamed one below. A failed comparison then shows the rectangle's four numbers instead of
// raw bytes.
void PrintTo(const CellRect& r, std::ostream* os) {
  *os << "{column " << r.column << ", row " << r.row << ", " << r.columns << " x " << r.rows << "}";
}

namespace {

using test::kDefaultColour;
using test::kPaletteTag;
using test::ScreenModel;
using Bytes = std::vector<uint8_t>;

// ---- Where the picture goes

TEST(PictureCells, FillsTheTerminalAtFourByThreeCentred) {
  struct Case {
    TerminalSize size;
    CellRect expected;
  };
  // Sizes are {columns, rows} with optional pixels, and results are {column, row, columns, rows}.
  // At 160 x 50 the height decides: 50 * 8 / 3 = 133.3 gives 133 columns, and the 27 left over put
  // 13 before the picture. At 80 x 25, 66.7 rounds up to 67. At 40 x 50 the width allows only 40 *
  // 3 / 8 = 15 rows, with 17 above. The size of 3200 x 100 pixels would make cells 20 wide and 2
  // tall, so the result is the same as with no pixels given.
  const Case cases[] = {
      // Cells twice as tall as wide: 4:3 is 8 columns to 3 rows.
      {{160, 50}, {13, 0, 133, 50}},
      {{80, 25}, {6, 0, 67, 25}},
      {{80, 24}, {8, 0, 64, 24}},
      {{100, 30}, {10, 0, 80, 30}},
      {{40, 50}, {0, 17, 40, 15}},  // narrow: the width decides
      {{64, 24}, {0, 0, 64, 24}},   // exactly 4:3
      {{1, 1}, {0, 0, 1, 1}},
      // The pixel size, where reported, gives the real shape of a cell: 8 x 20 pixels here.
      {{100, 30, 800, 600}, {0, 0, 100, 30}},
      {{200, 30, 1600, 600}, {50, 0, 100, 30}},
      // A pixel size that no terminal's cells have is not trusted.
      {{160, 50, 3200, 100}, {13, 0, 133, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + "x" + std::to_string(c.size.rows));
    EXPECT_EQ(pictureCells(c.size), c.expected);
  }
}

// A terminal may say it has any size up to 65,535 cells a side: beyond a bounded grid it is taken
// to have that grid, its pixels scaled with it, and the picture fits that grid.
TEST(PictureCells, AnAbsurdSizeIsTakenForTheLargestBelievableGrid) {
  struct Case {
    TerminalSize said;
    TerminalSize believed;
  };
  // Pixels shrink by the same ratio as the cells, which keeps the shape of a cell. In the fourth
  // case 32000 pixels over 4000 columns are 8 each, so the columns that remain take up 8000; the
  // rows are within bounds and keep their 2000 pixels. A side within its limit comes back
  // unchanged.
  const Case cases[] = {
      {{120, 40, 960, 640}, {120, 40, 960, 640}},
      {{65535, 65535}, {kLargestColumns, kLargestRows}},
      {{65535, 65535, 65535, 65535}, {kLargestColumns, kLargestRows, 1000, 500}},
      {{4000, 100, 32000, 2000}, {kLargestColumns, 100, 8000, 2000}},
      {{kLargestColumns, kLargestRows}, {kLargestColumns, kLargestRows}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.said.columns) + "x" + std::to_string(c.said.rows));
    const TerminalSize believed = believableTerminalSize(c.said);
    EXPECT_EQ(believed.columns, c.believed.columns);
    EXPECT_EQ(believed.rows, c.believed.rows);
    EXPECT_EQ(believed.widthPixels, c.believed.widthPixels);
    EXPECT_EQ(believed.heightPixels, c.believed.heightPixels);
    // The picture is laid out from the believed size, not the one the terminal gave, so its far
    // edges must stay inside the largest grid.
    const CellRect cells = pictureCells(believed);
    EXPECT_LE(cells.column + cells.columns, kLargestColumns);
    EXPECT_LE(cells.row + cells.rows, kLargestRows);
  }
}

TEST(PictureCells, ColourDepthComesFromColorterm) {
  EXPECT_EQ(terminalColoursFor("truecolor"), TerminalColours::direct);
  EXPECT_EQ(terminalColoursFor("24bit"), TerminalColours::direct);
  // The cast gives the null pointer the type of the other entries; a bare nullptr would keep the
  // braced list from having one element type. Null stands for a variable that is not set.
  for (const char* other : {static_cast<const char*>(nullptr), "", "yes", "256color"}) {
    EXPECT_EQ(terminalColoursFor(other), TerminalColours::palette256) << (other ? other : "unset");
  }
}

TEST(PictureCells, PaletteTakesTheNearestCubeOrGreyEntry) {
  struct Case {
    uint32_t rgb;
    uint8_t index;
  };
  // The colour cube has the levels 0, 95, 135, 175, 215 and 255 and starts at index 16: 0x5F87AF
  // has levels 1, 2 and 3, so 16 + 36 + 12 + 3 = 67. The pair 0x2FFF2F and 0x30FF30 straddles the
  // midpoint between 0 and 95: 47 goes down to 0, 48 goes up to 95. For 0x646260 the grey 98 has a
  // squared distance of 8, against 35 for the cube's 95.
  const Case cases[] = {
      {0x000000, 16},
      {0xFFFFFF, 231},
      {0xFF0000, 196},
      {0x00FF00, 46},
      {0x0000FF, 21},
      {0x5F87AF, 67},
      {0x808080, 244},
      {0x767676, 243},
      {0x080808, 232},
      {0xEEEEEE, 255},
      {0x2FFF2F, 46},
      {0x30FF30, 83},
      {0x646260, 241},  // a near grey: the ramp is closer than
                        // the cube
      {0xD7AF00, 178},
      {0x010203, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paletteIndexFor(c.rgb), c.index) << std::hex << c.rgb;
  }
  // The chosen entry is never farther than the best entry found by trying them all.
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t rgb = random() & 0xFFFFFF;
    // Squared distance over red, green and blue, with no weights. The channels are made signed
    // before subtracting, as an unsigned difference would wrap.
    const auto distance = [rgb](uint32_t other) {
      int sum = 0;
      for (int shift : {16, 8, 0}) {
        const int d =
            static_cast<int>((rgb >> shift) & 0xFF) - static_cast<int>((other >> shift) & 0xFF);
        sum += d * d;
      }
      return sum;
    };
    // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry tried
    // replaces it.
    int best = 1 << 30;
    // Entries 0 to 15 are left out because their colours vary with the terminal's theme.
    for (int index = 16; index < 256; ++index) {
      best = std::min(best, distance(paletteColour(static_cast<uint8_t>(index))));
    }
    // Distances are compared, not indices, because two entries can be equally near: the grey
    // 13,13,13 is 75 away from both 232 and 233, and either is a right answer.
    EXPECT_EQ(distance(paletteColour(paletteIndexFor(rgb))), best) << std::hex << rgb;
  }
}

// ---- The colours of the dots

std::unique_ptr<VideoPicture> randomPicture(uint32_t seed) {
  // The same seed gives the same picture on each run, as the output of mt19937 is fixed by the
  // standard. A failure can therefore be repeated.
  auto picture = std::make_unique<VideoPicture>();
  picture->mode = 0x13;
  std::mt19937 random(seed);
  for (uint8_t& pixel : picture->pixels) pixel = static_cast<uint8_t>(random());
  // The VGA's colour registers hold six bits a component, so the values stay within 0 to 63; the
  // pixels use the full range of a byte.
  for (uint8_t& component : picture->dac) component = static_cast<uint8_t>(random() & 63);
  return picture;
}

TEST(CellColours, EachDotIsTheMeanOfThePixelsItCovers) {
  const auto picture = randomPicture(1);
  // Smaller than the picture, exactly as large, and larger (each dot one pixel).
  for (const TerminalSize size : {TerminalSize{80, 25}, TerminalSize{160, 50}, TerminalSize{57, 19},
                                  TerminalSize{320, 100}, TerminalSize{500, 160}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    CellPicture cells;
    resizeCellPicture(cells, size, TerminalColours::direct);
    std::vector<uint32_t> dots;
    averageDots(cells, *picture, dots);
    // A cell shows two dots, one above the other, so there are twice as many dot rows as cell
    // rows. An 80 x 25 terminal has a picture of 67 x 25 cells, hence 67 x 50 = 3350 dots, stored
    // row by row.
    const int dotColumns = cells.cells.columns;
    const int dotRows = cells.cells.rows * 2;
    ASSERT_EQ(dots.size(), static_cast<size_t>(dotColumns) * dotRows);
    int wrong = 0;
    for (int row = 0; row < dotRows; ++row) {
      for (int column = 0; column < dotColumns; ++column) {
        // The expected value comes from a separate oracle, given only the grid and the dot's place
        // in it, so it does not lean on the code under test.
        const uint32_t expected = test::oracleDot(*picture, dotColumns, dotRows, column, row);
        // The count goes up only on a mismatch, since && skips it otherwise. The first four bad
        // dots are named; the rest show up only in the total checked after the loops.
        if (dots[static_cast<size_t>(row) * dotColumns + column] != expected && ++wrong < 5) {
          ADD_FAILURE() << "dot " << column << "," << row;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(CellColours, TextModeShowsBlack) {
  auto picture = randomPicture(2);
  // Pixels and colour registers stay random, so only the mode can be what turns the dots black.
  picture->mode = 0x03;
  CellPicture cells;
  resizeCellPicture(cells, {80, 25}, TerminalColours::direct);
  std::vector<uint32_t> dots;
  averageDots(cells, *picture, dots);
  for (uint32_t dot : dots) ASSERT_EQ(dot, 0u);
}

// ---- The bytes that draw them

// What the model screen should hold: the dots in the picture's cells, the default elsewhere.
void expectScreenShows(const ScreenModel& screen, const CellPicture& cells,
                       const VideoPicture& picture) {
  std::vector<uint32_t> dots;
  // averageDots takes a cell picture it may change, so it works on a copy and the caller's state
  // stays as the renderer left it for the next draw.
  CellPicture scratch = cells;
  averageDots(scratch, picture, dots);
  const CellRect& r = cells.cells;
  int wrong = 0;
  for (int row = 0; row < screen.rows; ++row) {
    for (int column = 0; column < screen.columns; ++column) {
      uint32_t upper = kDefaultColour;
      uint32_t lower = kDefaultColour;
      if (row >= r.row && row < r.row + r.rows && column >= r.column &&
          column < r.column + r.columns) {
        // Each row of cells takes up two rows of dots. With a picture 80 columns wide, the cell at
        // row 1, column 2 of the picture has its upper dot at 1 * 2 * 80 + 2 = 162 and its lower
        // one a dot row later, at 242.
        const size_t dot = static_cast<size_t>(row - r.row) * 2 * r.columns + (column - r.column);
        upper = dots[dot];
        lower = dots[dot + r.columns];
        // Dots are averaged in full colour and only then reduced to an index. The tag marks the
        // value as a palette index, so that it cannot match a 24-bit colour of the same number.
        if (cells.colours == TerminalColours::palette256) {
          upper = kPaletteTag | paletteIndexFor(upper);
          lower = kPaletteTag | paletteIndexFor(lower);
        }
      }
      const test::ModelCell& cell = screen.at(row, column);
      if ((cell.upper != upper || cell.lower != lower) && ++wrong < 5) {
        ADD_FAILURE() << "cell " << column << "," << row << " shows " << std::hex << cell.upper
                      << "/" << cell.lower << ", not " << upper << "/" << lower;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The message is evaluated only when the check fails, and then the list has a first element;
  // front() is never called on an empty list.
  EXPECT_TRUE(screen.unknown.empty()) << screen.unknown.front();
}

// The cells whose upper or lower dot differs between two pictures.
int cellsThatDiffer(CellPicture& cells, const VideoPicture& a, const VideoPicture& b) {
  std::vector<uint32_t> before, after;
  averageDots(cells, a, before);
  averageDots(cells, b, after);
  // Two different colours may fall on the same palette entry. Such a dot looks unchanged on the
  // screen, so it must not count as a difference here either.
  if (cells.colours == TerminalColours::palette256) {
    for (uint32_t& dot : before) dot = paletteIndexFor(dot);
    for (uint32_t& dot : after) dot = paletteIndexFor(dot);
  }
  const int columns = cells.cells.columns;
  int differ = 0;
  for (int row = 0; row < cells.cells.rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const size_t upper = static_cast<size_t>(row) * 2 * columns + column;
      const size_t lower = upper + columns;
      // The whole condition adds 0 or 1: a cell with both dots changed counts once, as one glyph
      // redraws both.
      differ += before[upper] != after[upper] || before[lower] != after[lower];
    }
  }
  return differ;
}

TEST(CellRendering, DrawsThePictureThenOnlyTheCellsThatChanged) {
  for (const TerminalColours colours : {TerminalColours::direct, TerminalColours::palette256}) {
    SCOPED_TRACE(colours == TerminalColours::direct ? "24-bit" : "256 colours");
    CellPicture cells;
    auto picture = randomPicture(3);
    // Entry 255 is kept for the changes below.
    for (uint8_t& pixel : picture->pixels) pixel = static_cast<uint8_t>(pixel % 255);
    // The remainder above turns pixels of 255 into 0, so no pixel uses this entry yet. Making it
    // white here, before the first draw, means later changes come from pixels alone and not from
    // the palette.
    picture->dac[255 * 3] = picture->dac[255 * 3 + 1] = picture->dac[255 * 3 + 2] = 63;

    // The first picture, and the first after each resize, clears what was on the screen and
    // draws every cell.
    for (const TerminalSize size : {TerminalSize{100, 30}, TerminalSize{61, 40}}) {
      ScreenModel screen(size.columns, size.rows);
      // Every cell starts with a stray glyph and two odd colours, so a cell that the renderer
      // fails to clear or draw shows up in the comparison.
      for (test::ModelCell& cell : screen.cells) cell = {0x123456, 0x654321, U'x'};
      // The cell picture is carried over from the size before, so on the second round this call
      // must make the renderer forget what it drew last.
      resizeCellPicture(cells, size, colours);
      std::string out;
      renderCellPicture(cells, *picture, out);
      test::applyBytes(screen, out);
      expectScreenShows(screen, cells, *picture);
      // Only cells of the picture may get a glyph. For 100 x 30 that is 80 x 30 = 2400; the ten
      // columns on either side must become blank through the clear.
      EXPECT_EQ(screen.glyphsWritten, cells.cells.columns * cells.cells.rows);

      // The same picture again: nothing to write.
      out.clear();
      renderCellPicture(cells, *picture, out);
      EXPECT_EQ(out, "");

      // White blocks of pixels here and there: only the cells over them are drawn again.
      const auto before = std::make_unique<VideoPicture>(*picture);
      // Each entry is x, y, width and height in pixels of the 320 x 200 picture. The last block
      // ends at 320 and 200, so it covers the bottom right corner.
      for (const auto [x0, y0, width, height] :
           {std::array{3, 5, 9, 4}, std::array{150, 80, 2, 1}, std::array{300, 190, 20, 10}}) {
        for (int y = y0; y < y0 + height; ++y) {
          for (int x = x0; x < x0 + width; ++x) picture->pixels[y * 320 + x] = 255;
        }
      }
      const int changed = cellsThatDiffer(cells, *before, *picture);
      // Guards the test itself: if the blocks changed no cell, the later comparison of counts
      // would pass with zero on both sides.
      EXPECT_GE(changed, 3);
      out.clear();
      // Only the counter starts afresh. The screen keeps its contents, so cells that are not
      // redrawn must still be right from the first draw.
      screen.glyphsWritten = 0;
      renderCellPicture(cells, *picture, out);
      test::applyBytes(screen, out);
      expectScreenShows(screen, cells, *picture);
      EXPECT_EQ(screen.glyphsWritten, changed);
      *picture = *before;
    }
  }
}

TEST(CellRendering, ColoursAreSetOnlyWhenTheyChange) {
  // A picture of one colour: after the clear, one colour sequence and then blanks.
  auto picture = std::make_unique<VideoPicture>();
  picture->mode = 0x13;
  // This sets the red of entry 0 to its six-bit maximum, which must come out as 255 in the colour
  // sequence below. The pixels are left at zero, so the whole picture has this colour.
  picture->dac[0] = 63;
  CellPicture cells;
  resizeCellPicture(cells, {80, 25}, TerminalColours::direct);
  std::string out;
  renderCellPicture(cells, *picture, out);
  int colourSequences = 0;
  // The text searched for is common to the foreground (38;2;) and background (48;2;) forms, so a
  // needless foreground colour would be counted too.
  for (size_t at = out.find("8;2;"); at != std::string::npos; at = out.find("8;2;", at + 1)) {
    ++colourSequences;
  }
  EXPECT_EQ(colourSequences, 1);
  EXPECT_NE(out.find("\x1b[48;2;255;0;0m"), std::string::npos);
  const int cellCount = cells.cells.columns * cells.cells.rows;
  // Allows one byte for each cell, 10 for each of the 25 rows, enough for a cursor move, and 40
  // for the clear and the colour. Here that is 67 * 25 + 250 + 40 = 1965 bytes; a colour for each
  // cell would go far beyond it.
  EXPECT_LT(out.size(), static_cast<size_t>(cellCount + 25 * 10 + 40));
}

// ---- Keys

// Bytes arriving at a time (milliseconds), or with none, the reader asked what fell due; then the
// scan-code bytes that came out at that step.
struct Step {
  // Counted from the start of the case, not from the step before.
  uint64_t atMs;
  std::string bytes;
  // Scan codes as the PC keyboard sends them: a release is the press with 0x80 added, so Space is
  // 0x39 and then 0xB9. Extended keys have 0xE0 in front of both.
  Bytes keyBytes;
};

struct KeyCase {
  const char* name;
  bool reportsReleases;  // the kitty protocol is on
  std::vector<Step> steps;
};

// The reader's clock counts nanoseconds, while the tables are written in milliseconds.
constexpr uint64_t kMs = 1'000'000;

void runKeyCases(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One reader serves all steps of a case, so held keys and half-read sequences carry over from
    // step to step, but not to the next case.
    KeyReader reader;
    reader.reportsReleases = c.reportsReleases;
    for (const Step& step : c.steps) {
      SCOPED_TRACE("at " + std::to_string(step.atMs) + " ms");
      // A new output for each step, so that only the bytes of that step are compared.
      KeyReaderOutput output;
      if (step.bytes.empty()) {
        advanceKeyReader(reader, step.atMs * kMs, output);
      } else {
        readTerminalBytes(reader, step.bytes, step.atMs * kMs, output);
      }
      EXPECT_EQ(output.keyBytes, step.keyBytes);
      EXPECT_EQ(output.interrupts, 0);
    }
  }
}

TEST(KeyReading, LegacyBytesPressAndAreReleasedWhenTheRepeatsStop) {
  // Legacy bytes tell of presses only, so the release is made up 150 ms after the last byte for
  // that key: Space repeated at 280 is let go at 430, not at 429. Keys that fall due in the same
  // step are released in ascending scan code, not in the order pressed: a, Z, 1 gives 0x82, 0x9E,
  // 0xAC. The Z brings no Shift with it.
  runKeyCases({
      {"a tap of Space", false, {{0, " ", {0x39}}, {149, "", {}}, {150, "", {0xB9}}}},
      {"Space held: its repeats keep it down",
       false,
       {{0, " ", {0x39}},
        {140, " ", {0x39}},
        {280, " ", {0x39}},
        {429, "", {}},
        {430, "", {0xB9}}}},
      {"Enter", false, {{0, "\r", {0x1C}}, {200, "", {0x9C}}}},
      {"letters, shifted or not, and a digit",
       false,
       {{0, "aZ1", {0x1E, 0x2C, 0x02}}, {200, "", {0x82, 0x9E, 0xAC}}}},
      {"two keys at once are released apart",
       false,
       {{0, " ", {0x39}}, {100, "\r", {0x1C}}, {150, "", {0xB9}}, {250, "", {0x9C}}}},
      {"arrows: CSI and SS3 forms",
       false,
       {{0, "\x1b[A\x1b[B\x1bOC\x1bOD", {0xE0, 0x48, 0xE0, 0x50, 0xE0, 0x4D, 0xE0, 0x4B}},
        {150, "", {0xE0, 0xC8, 0xE0, 0xCB, 0xE0, 0xCD, 0xE0, 0xD0}}}},
      {"an arrow cut in two by the link",
       false,
       {{0, "\x1b", {}}, {30, "[", {}}, {60, "A", {0xE0, 0x48}}}},
      {"function and editing keys",
       false,
       {{0, "\x1bOP\x1b[15~\x1b[24~\x1b[3~\x1b[1;5H", {0x3B, 0x3F, 0x58, 0xE0, 0x53, 0xE0, 0x47}}}},
      {"Tab, Shift+Tab and Backspace", false, {{0, "\t\x1b[Z\x7f", {0x0F, 0x0F, 0x0E}}}},
      {"Alt and a key is the key", false, {{0, "\x1bx", {0x2D}}}},
      {"characters beyond ASCII have no key", false, {{0, "\xC3\xA9", {}}}},
  });
}

TEST(KeyReading, ALoneEscIsTheKeyAfterItsTimeout) {
  // An Esc byte may begin a sequence, so it becomes a key only after 100 ms without more bytes;
  // its release follows 150 ms after that, at 250. When Esc is held, the next Esc byte settles the
  // one before at once, and only the last, at 80, waits until 180.
  runKeyCases({
      {"Esc alone", false, {{0, "\x1b", {}}, {99, "", {}}, {100, "", {0x01}}, {250, "", {0x81}}}},
      {"Esc held: each Esc that another follows is the key at once",
       false,
       {{0, "\x1b", {}}, {40, "\x1b", {0x01}}, {80, "\x1b", {0x01}}, {180, "", {0x01}}}},
      {"Esc and [ that stop short are Alt+[", false, {{0, "\x1b[", {}}, {100, "", {0x1A}}}},
      {"a sequence that stops short is dropped", false, {{0, "\x1b[1;", {}}, {100, "", {}}}},
      {"a broken sequence is dropped, the next one read",
       false,
       {{0, "\x1b[1;\x1b[A", {0xE0, 0x48}}}},
      {"with the kitty protocol on, a lone Esc byte still times out",
       true,
       {{0, "\x1b", {}}, {100, "", {0x01}}}},
  });
}

TEST(KeyReading, KittyReportsPressRepeatAndRelease) {
  // A report holds the key's code, then the modifiers and the kind of event: 2 is a repeat, 3 a
  // release, and none means a press. A repeat sends the press code again. With releases reported,
  // no timer lets go of a key, so Space stays down from 500 to 2100. A release is passed on only
  // if the reader holds that key as pressed.
  runKeyCases({
      {"Space pressed, repeated, released",
       true,
       {{0, "\x1b[32u", {0x39}},
        {500, "\x1b[32;1:2u", {0x39}},
        {2000, "", {}},  // no release until the terminal reports it
        {2100, "\x1b[32;1:3u", {0xB9}}}},
      {"Esc and Enter need no timeout",
       true,
       {{0, "\x1b[27u\x1b[13u", {0x01, 0x1C}}, {10, "\x1b[27;1:3u\x1b[13;1:3u", {0x81, 0x9C}}}},
      {"arrows in the letter form",
       true,
       {{0, "\x1b[A\x1b[1;1:2A", {0xE0, 0x48, 0xE0, 0x48}}, {5, "\x1b[1;1:3A", {0xE0, 0xC8}}}},
      {"modifier keys of their own, and a shifted letter",
       true,
       {{0, "\x1b[57441u\x1b[97;2u", {0x2A, 0x1E}},
        {5, "\x1b[97;2:3u\x1b[57441;2:3u", {0x9E, 0xAA}}}},
      {"keypad Enter and right Ctrl are extended keys",
       true,
       {{0, "\x1b[57414u\x1b[57448;5u", {0xE0, 0x1C, 0xE0, 0x1D}}}},
      {"alternate keys and text fields are skipped", true, {{0, "\x1b[97:65;2;65u", {0x1E}}}},
      {"a release of a key never pressed sends nothing", true, {{0, "\x1b[32;1:3u", {}}}},
      {"CSI u outside the protocol is a press that is released by timeout",
       false,
       {{0, "\x1b[32u", {0x39}}, {150, "", {0xB9}}}},
      {"answers and reports that are no keys",
       true,
       {{0, "\x1b[?1;2c\x1b[200~\x1b[I\x1b[>1u\x1b[12;40R", {0x3D}}}},  // R: F3
  });
}

// Ctrl+C interrupts and Ctrl+Z suspends, as they would outside raw mode; neither is a key.
TEST(KeyReading, CtrlCAndCtrlZAreSignalsNotKeys) {
  struct Case {
    const char* name;
    bool reportsReleases;
    std::string bytes;
    int interrupts;
    int suspends;
    Bytes keyBytes;
  };
  // The modifier number is 1 plus a bit for each modifier: 5 is Ctrl (4), and 69 is Ctrl with Caps
  // Lock (64), which must not hide the Ctrl+C. Kitty marks repeats, so a held Ctrl+C counts once;
  // two legacy bytes cannot be told from two presses and count twice. Legacy control bytes number
  // the letters, so 0x19 is Y, the 25th, and stays a key.
  const Case cases[] = {
      {"legacy", false, "\x03", 1, 0, {}},
      {"legacy, twice", false, "\x03\x03", 2, 0, {}},
      {"kitty: Ctrl down, c pressed, repeated, released",
       true,
       "\x1b[57442u\x1b[99;5u\x1b[99;5:2u\x1b[99;5:3u",
       1,
       0,
       {0x1D}},
      {"kitty with Caps Lock on", true, "\x1b[99;69u", 1, 0, {}},
      {"xterm's modifyOtherKeys", false, "\x1b[27;5;99~", 1, 0, {}},
      {"c alone is a key", true, "\x1b[99u", 0, 0, {0x2E}},
      {"legacy Ctrl+Z", false, "\x1a", 0, 1, {}},
      {"kitty: Ctrl+Z pressed, repeated, released",
       true,
       "\x1b[122;5u\x1b[122;5:2u\x1b[122;5:3u",
       0,
       1,
       {}},
      {"xterm's modifyOtherKeys Ctrl+Z", false, "\x1b[27;5;122~", 0, 1, {}},
      {"z alone is a key", true, "\x1b[122u", 0, 0, {0x2C}},
      {"legacy Ctrl+Y is still a key", false, "\x19", 0, 0, {0x15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyReader reader;
    reader.reportsReleases = c.reportsReleases;
    KeyReaderOutput output;
    readTerminalBytes(reader, c.bytes, 0, output);
    EXPECT_EQ(output.interrupts, c.interrupts);
    EXPECT_EQ(output.suspends, c.suspends);
    EXPECT_EQ(output.keyBytes, c.keyBytes);
  }
}

// The terminal's own keys, as in the window: Pause or P pauses and resumes, '.' steps, and none
// of them reaches the program.
TEST(KeyReading, PauseAndStepKeysAreTheTerminalsOwn) {
  using Control = MachineControl;
  struct ControlStep {
    uint64_t atMs;
    std::string bytes;
    std::vector<Control> controls;
  };
  struct Case {
    const char* name;
    bool reportsReleases;
    std::vector<ControlStep> steps;
  };
  // P is tracked as held even though the program never sees it. In the legacy case the repeat at
  // 100 moves the release to 250, which passes without output, and only then can the press at 400
  // toggle again. Stepping works the other way: a press and two repeats give three steps, and the
  // release gives none.
  const Case cases[] = {
      {"legacy P: a press toggles, its repeats do not, a press after the release does",
       false,
       {{0, "p", {Control::togglePause}},
        {100, "p", {}},
        {250, "", {}},
        {400, "P", {Control::togglePause}}}},
      {"legacy '.': every press and repeat steps",
       false,
       {{0, ".", {Control::step}}, {100, ".", {Control::step}}}},
      {"kitty Pause and P: presses toggle, repeats and releases do not",
       true,
       {{0, "\x1b[57362u", {Control::togglePause}},
        {10, "\x1b[57362;1:3u", {}},
        {20, "\x1b[112u\x1b[112;1:2u\x1b[112;1:3u", {Control::togglePause}}}},
      {"kitty '.': the press and each repeat step",
       true,
       {{0,
         "\x1b[46u\x1b[46;1:2u\x1b[46;1:2u\x1b[46;1:3u",
         {Control::step, Control::step, Control::step}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyReader reader;
    reader.reportsReleases = c.reportsReleases;
    for (const ControlStep& step : c.steps) {
      SCOPED_TRACE("at " + std::to_string(step.atMs) + " ms");
      KeyReaderOutput output;
      if (step.bytes.empty()) {
        advanceKeyReader(reader, step.atMs * kMs, output);
      } else {
        readTerminalBytes(reader, step.bytes, step.atMs * kMs, output);
      }
      EXPECT_EQ(output.controls, step.controls);
      EXPECT_TRUE(output.keyBytes.empty());
    }
    KeyReaderOutput rest;
    // The legacy cases end with P or '.' still down. Letting go of everything must not send the
    // program a release for a key whose press it never got.
    releaseAllTerminalKeys(reader, rest);
    EXPECT_TRUE(rest.keyBytes.empty());
  }
}

TEST(KeyReading, ProtocolAnswerFocusAndDeadlines) {
  KeyReader reader;
  KeyReaderOutput output;
  // With nothing held and nothing half read there is no deadline, so a caller has no time to wait
  // for.
  EXPECT_EQ(nextKeyReaderDeadline(reader), std::nullopt);
  readTerminalBytes(reader, "\x1b[?0u", 0, output);
  EXPECT_EQ(output.keyboardProtocol, 0);
  readTerminalBytes(reader, "\x1b[?15u", 0, output);
  EXPECT_EQ(output.keyboardProtocol, 15);
  EXPECT_TRUE(output.keyBytes.empty());

  // The next deadline is the earliest of a pending Esc and the synthesized releases.
  readTerminalBytes(reader, " ", 10 * kMs, output);
  // Space came at 10 ms, so its release falls due at 10 + 150 = 160. The Esc at 20 then has its
  // timeout at 20 + 100 = 120, which is earlier and takes over as the deadline.
  EXPECT_EQ(nextKeyReaderDeadline(reader), 160 * kMs);
  readTerminalBytes(reader, "\x1b", 20 * kMs, output);
  EXPECT_EQ(nextKeyReaderDeadline(reader), 120 * kMs);
  output = {};
  // At 120 only the Esc falls due. Space is held until 160, so no 0xB9 may appear yet.
  advanceKeyReader(reader, 120 * kMs, output);
  EXPECT_EQ(output.keyBytes, (Bytes{0x01}));

  // Focus lost: the front end lets go of everything held.
  output = {};
  // Enter goes down in the same read that reports the loss of focus. The reader only sets the flag
  // and keeps the keys held; letting go is a separate call that the front end has to make.
  readTerminalBytes(reader, "\r\x1b[O", 130 * kMs, output);
  EXPECT_TRUE(output.focusLost);
  output = {};
  releaseAllTerminalKeys(reader, output);
  // Esc, Enter and Space are released in ascending scan code, though Space was pressed first.
  // Their timers go with them, so no deadline is left to release them a second time.
  EXPECT_EQ(output.keyBytes, (Bytes{0x81, 0x9C, 0xB9}));
  EXPECT_EQ(nextKeyReaderDeadline(reader), std::nullopt);
}

}  // namespace
}  // namespace mode13::host
