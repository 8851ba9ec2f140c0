// The picture in a terminal: dots averaged from the VGA picture, two to a cell, and the escape
// sequences for the cells that changed.
#include "host/terminal/cell_picture.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/terminal/sent_picture.h"
#include "host/window/picture_convert.h"

namespace mode13::host {
namespace {

constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 200;

// The 256-colour palette: six levels per channel in the cube, then 24 greys from 8 to 238.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int nearestCubeLevel(int value) {
  if (value < 48) return 0;
  if (value < 115) return 1;
  return std::min(5, (value - 35) / 40);
}

int squaredDistance(uint32_t a, uint32_t b) {
  const int red = static_cast<int>((a >> 16) & 0xFF) - static_cast<int>((b >> 16) & 0xFF);
  const int green = static_cast<int>((a >> 8) & 0xFF) - static_cast<int>((b >> 8) & 0xFF);
  const int blue = static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF);
  return red * red + green * green + blue * blue;
}

// The source pixels of each dot along one axis: `dots` equal shares of `source`, each at least
// one pixel wide.
void dotSpans(int dots, int source, std::vector<uint16_t>& start, std::vector<uint16_t>& end) {
  start.resize(dots);
  end.resize(dots);
  for (int i = 0; i < dots; ++i) {
    const int first = i * source / dots;
    const int last = std::max(first + 1, (i + 1) * source / dots);
    start[i] = static_cast<uint16_t>(first);
    end[i] = static_cast<uint16_t>(last);
  }
}

// The escape sequences as they are written, with what the terminal is known to have set.
struct Writer {
  std::string& out;
  uint32_t foreground;
  uint32_t background;
  int cursorRow = -1;  // -1: not known
  int cursorColumn = -1;
  TerminalColours colours = TerminalColours::direct;

  void number(int value) { appendDecimal(out, value); }

  void colour(bool isForeground, uint32_t key) {
    out += isForeground ? "38;" : "48;";
    if (colours == TerminalColours::palette256) {
      out += "5;";
      number(static_cast<int>(key));
      return;
    }
    out += "2;";
    number(static_cast<int>((key >> 16) & 0xFF));
    out += ';';
    number(static_cast<int>((key >> 8) & 0xFF));
    out += ';';
    number(static_cast<int>(key & 0xFF));
  }

  // One SGR sequence for whichever of the two differs from what is set.
  void setColours(uint32_t wantedForeground, uint32_t wantedBackground) {
    const bool changeForeground =
        wantedForeground != kUnsetColour && wantedForeground != foreground;
    const bool changeBackground =
        wantedBackground != kUnsetColour && wantedBackground != background;
    if (!changeForeground && !changeBackground) return;
    out += "\x1b[";
    if (changeForeground) colour(true, wantedForeground);
    if (changeForeground && changeBackground) out += ';';
    if (changeBackground) colour(false, wantedBackground);
    out += 'm';
    if (changeForeground) foreground = wantedForeground;
    if (changeBackground) background = wantedBackground;
  }

  void moveTo(int row, int column) {
    if (row == cursorRow && column == cursorColumn) return;
    out += "\x1b[";
    if (row == cursorRow && column > cursorColumn) {
      number(column - cursorColumn);
      out += 'C';
    } else {
      number(row + 1);
      out += ';';
      number(column + 1);
      out += 'H';
    }
    cursorRow = row;
    cursorColumn = column;
  }

  // Each glyph needs one or both colours set; the cell takes the glyph that changes fewest.
  void cell(uint32_t upper, uint32_t lower) {
    static constexpr char kUpperHalf[] = "\xE2\x96\x80";  // U+2580
    static constexpr char kLowerHalf[] = "\xE2\x96\x84";  // U+2584
    static constexpr char kFullBlock[] = "\xE2\x96\x88";  // U+2588
    if (upper == lower) {
      if (background == upper) {
        out += ' ';
      } else if (foreground == upper) {
        out += kFullBlock;
      } else {
        setColours(kUnsetColour, upper);
        out += ' ';
      }
    } else {
      const int upperHalfChanges = (foreground != upper) + (background != lower);
      const int lowerHalfChanges = (foreground != lower) + (background != upper);
      if (lowerHalfChanges < upperHalfChanges) {
        setColours(lower, upper);
        out += kLowerHalf;
      } else {
        setColours(upper, lower);
        out += kUpperHalf;
      }
    }
    ++cursorColumn;
  }
};

}  // namespace

TerminalColours terminalColoursFor(const char* colorterm) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return TerminalColours::direct;
  }
  return TerminalColours::palette256;
}

TerminalSize believableTerminalSize(TerminalSize size) {
  if (size.columns > kLargestColumns) {
    size.widthPixels = static_cast<int>(int64_t{size.widthPixels} * kLargestColumns / size.columns);
    size.columns = kLargestColumns;
  }
  if (size.rows > kLargestRows) {
    size.heightPixels = static_cast<int>(int64_t{size.heightPixels} * kLargestRows / size.rows);
    size.rows = kLargestRows;
  }
  return size;
}

CellRect pictureCells(const TerminalSize& size) {
  const int64_t columns = std::max(1, size.columns);
  const int64_t rows = std::max(1, size.rows);
  // A cell's height over its width as a fraction; trusted only when the terminal reports a
  // plausible pixel size.
  int64_t tall = 2;
  int64_t wide = 1;
  if (size.widthPixels > 0 && size.heightPixels > 0) {
    const int64_t reportedTall = int64_t{size.heightPixels} * columns;
    const int64_t reportedWide = int64_t{size.widthPixels} * rows;
    if (reportedTall >= reportedWide && reportedTall <= 4 * reportedWide) {
      tall = reportedTall;
      wide = reportedWide;
    }
  }
  // 4:3 on the screen: columns * wide / (rows * tall) = 4 / 3, rounded to the nearest cell.
  int64_t pictureRows = rows;
  int64_t pictureColumns = (8 * pictureRows * tall + 3 * wide) / (6 * wide);
  if (pictureColumns > columns) {
    pictureColumns = columns;
    pictureRows = std::min(rows, (6 * pictureColumns * wide + 4 * tall) / (8 * tall));
  }
  pictureColumns = std::max<int64_t>(1, pictureColumns);
  pictureRows = std::max<int64_t>(1, pictureRows);
  CellRect rect;
  rect.columns = static_cast<int>(pictureColumns);
  rect.rows = static_cast<int>(pictureRows);
  rect.column = static_cast<int>((columns - pictureColumns) / 2);
  rect.row = static_cast<int>((rows - pictureRows) / 2);
  return rect;
}

uint8_t paletteIndexFor(uint32_t rgb) {
  const int red = static_cast<int>((rgb >> 16) & 0xFF);
  const int green = static_cast<int>((rgb >> 8) & 0xFF);
  const int blue = static_cast<int>(rgb & 0xFF);
  const int cube =
      16 + 36 * nearestCubeLevel(red) + 6 * nearestCubeLevel(green) + nearestCubeLevel(blue);
  const int grey = 232 + std::clamp(((red + green + blue) / 3 - 3) / 10, 0, 23);
  const auto cubeIndex = static_cast<uint8_t>(cube);
  const auto greyIndex = static_cast<uint8_t>(grey);
  return squaredDistance(rgb, paletteColour(greyIndex)) <
                 squaredDistance(rgb, paletteColour(cubeIndex))
             ? greyIndex
             : cubeIndex;
}

uint32_t paletteColour(uint8_t index) {
  if (index >= 232) {
    const auto value = static_cast<uint32_t>(8 + 10 * (index - 232));
    return (value << 16) | (value << 8) | value;
  }
  const int cube = std::max(0, index - 16);
  const auto level = [](int step) { return static_cast<uint32_t>(kCubeLevels[step]); };
  return (level(cube / 36) << 16) | (level(cube / 6 % 6) << 8) | level(cube % 6);
}

void resizeCellPicture(CellPicture& picture, const TerminalSize& size, TerminalColours colours) {
  picture.size = size;
  picture.colours = colours;
  picture.cells = pictureCells(size);
  dotSpans(picture.cells.columns, kSourceWidth, picture.dotColumnStart, picture.dotColumnEnd);
  dotSpans(picture.cells.rows * 2, kSourceHeight, picture.dotRowStart, picture.dotRowEnd);
  const size_t dots = static_cast<size_t>(picture.cells.columns) * picture.cells.rows * 2;
  picture.shown.assign(dots, kUnsetColour);
  picture.wanted.assign(dots, 0);
  picture.columnRed.assign(kSourceWidth, 0);
  picture.columnGreen.assign(kSourceWidth, 0);
  picture.columnBlue.assign(kSourceWidth, 0);
  picture.redrawAll = true;
}

void averageDots(CellPicture& picture, const VideoPicture& video, std::vector<uint32_t>& dots) {
  const int dotColumns = picture.cells.columns;
  const int dotRows = picture.cells.rows * 2;
  dots.resize(static_cast<size_t>(dotColumns) * dotRows);
  if (video.mode != 0x13) {
    std::fill(dots.begin(), dots.end(), 0u);
    return;
  }
  std::array<uint8_t, 256> red{}, green{}, blue{};
  for (int i = 0; i < 256; ++i) {
    red[i] = dacComponentTo8Bit(video.dac[3 * i]);
    green[i] = dacComponentTo8Bit(video.dac[3 * i + 1]);
    blue[i] = dacComponentTo8Bit(video.dac[3 * i + 2]);
  }
  uint32_t* columnRed = picture.columnRed.data();
  uint32_t* columnGreen = picture.columnGreen.data();
  uint32_t* columnBlue = picture.columnBlue.data();
  for (int dotRow = 0; dotRow < dotRows; ++dotRow) {
    const int firstRow = picture.dotRowStart[dotRow];
    const int endRow = picture.dotRowEnd[dotRow];
    std::fill_n(columnRed, kSourceWidth, 0u);
    std::fill_n(columnGreen, kSourceWidth, 0u);
    std::fill_n(columnBlue, kSourceWidth, 0u);
    for (int y = firstRow; y < endRow; ++y) {
      const uint8_t* row = video.pixels.data() + y * kSourceWidth;
      for (int x = 0; x < kSourceWidth; ++x) {
        columnRed[x] += red[row[x]];
        columnGreen[x] += green[row[x]];
        columnBlue[x] += blue[row[x]];
      }
    }
    const auto height = static_cast<uint32_t>(endRow - firstRow);
    uint32_t* out = dots.data() + static_cast<size_t>(dotRow) * dotColumns;
    for (int dotColumn = 0; dotColumn < dotColumns; ++dotColumn) {
      const int firstColumn = picture.dotColumnStart[dotColumn];
      const int endColumn = picture.dotColumnEnd[dotColumn];
      uint32_t sumRed = 0, sumGreen = 0, sumBlue = 0;
      for (int x = firstColumn; x < endColumn; ++x) {
        sumRed += columnRed[x];
        sumGreen += columnGreen[x];
        sumBlue += columnBlue[x];
      }
      const uint32_t count = height * static_cast<uint32_t>(endColumn - firstColumn);
      const uint32_t half = count / 2;
      out[dotColumn] = ((sumRed + half) / count << 16) | ((sumGreen + half) / count << 8) |
                       ((sumBlue + half) / count);
    }
  }
}

void renderCellPicture(CellPicture& picture, const VideoPicture& video, std::string& out) {
  averageDots(picture, video, picture.wanted);
  if (picture.colours == TerminalColours::palette256) {
    for (uint32_t& dot : picture.wanted) dot = paletteIndexFor(dot);
  }
  if (picture.redrawAll) {
    // Reset first, so that the clear leaves the terminal's own background around the picture.
    out += "\x1b[0m\x1b[H\x1b[2J";
    std::fill(picture.shown.begin(), picture.shown.end(), kUnsetColour);
    picture.foreground = kUnsetColour;
    picture.background = kUnsetColour;
    picture.redrawAll = false;
  }
  Writer writer{out, picture.foreground, picture.background};
  writer.colours = picture.colours;
  const CellRect& cells = picture.cells;
  const size_t dotColumns = static_cast<size_t>(cells.columns);
  for (int row = 0; row < cells.rows; ++row) {
    const size_t upperRow = static_cast<size_t>(row) * 2 * dotColumns;
    const size_t lowerRow = upperRow + dotColumns;
    for (int column = 0; column < cells.columns; ++column) {
      const uint32_t upper = picture.wanted[upperRow + column];
      const uint32_t lower = picture.wanted[lowerRow + column];
      uint32_t& shownUpper = picture.shown[upperRow + column];
      uint32_t& shownLower = picture.shown[lowerRow + column];
      if (shownUpper == upper && shownLower == lower) continue;
      writer.moveTo(cells.row + row, cells.column + column);
      writer.cell(upper, lower);
      shownUpper = upper;
      shownLower = lower;
    }
    // After the last column the cursor waits to wrap; where it is then is not worth modelling.
    if (writer.cursorColumn >= picture.size.columns) writer.cursorRow = -1;
  }
  picture.foreground = writer.foreground;
  picture.background = writer.background;
}

}  // namespace mode13::host
