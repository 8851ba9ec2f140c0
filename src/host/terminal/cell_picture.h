// The picture in a terminal: the VGA picture averaged into character cells of two pixels each (an
// upper half block over a lower one), and the bytes that bring the terminal from what it shows
// to the next picture, drawing only the cells that changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/front_end.h"

namespace mode13::host {

// 24-bit colour (SGR 38;2 / 48;2), or the 256-colour palette's 6 x 6 x 6 cube and grey ramp.
enum class TerminalColours { direct, palette256 };

// Direct colour when COLORTERM says the terminal has it ("truecolor" or "24bit"), the 256-colour
// palette otherwise (null: not set).
TerminalColours terminalColoursFor(const char* colorterm);

// The terminal's size in cells and, when it reports them, in pixels (0: unknown).
struct TerminalSize {
  int columns = 80;
  int rows = 24;
  int widthPixels = 0;
  int heightPixels = 0;
};

// The largest grid of cells the front end believes: more than a real screen holds at any
// readable size, and bounded in the memory and the bytes a picture takes. A terminal that says
// it has more (65,535 x 65,535, as stty can set) is taken to have this many, its size in pixels
// scaled with them so that its cells keep their shape.
inline constexpr int kLargestColumns = 1000;
inline constexpr int kLargestRows = 500;
TerminalSize believableTerminalSize(TerminalSize size);

// A block of cells, 0-based.
struct CellRect {
  int column = 0;
  int row = 0;
  int columns = 0;
  int rows = 0;
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

// The largest picture of a 4:3 screen that fits the terminal, centred. Each cell shows two
// picture rows, so the picture is `rows * 2` dots high; a cell is taken to be twice as tall as
// wide unless the terminal reports its pixel size.
CellRect pictureCells(const TerminalSize& size);

// The nearest entry of the 256-colour palette's cube (16 to 231) or grey ramp (232 to 255) to a
// 0xRRGGBB colour, and the colour of such an entry.
uint8_t paletteIndexFor(uint32_t rgb);
uint32_t paletteColour(uint8_t index);

// A colour key that no colour has: the terminal's default, or a dot not drawn yet.
inline constexpr uint32_t kUnsetColour = 0xFFFFFFFFu;

// What the terminal shows and how the picture maps onto it. Dots are the half cells: dot row 2r
// is the upper half of cell row r, 2r + 1 the lower.
struct CellPicture {
  TerminalSize size;
  TerminalColours colours = TerminalColours::direct;
  CellRect cells;
  // The source pixels each dot averages: columns [dotColumnStart[i], dotColumnEnd[i]) and rows
  // likewise, so a dot never averages nothing when the picture is larger than 320 x 200.
  std::vector<uint16_t> dotColumnStart, dotColumnEnd;
  std::vector<uint16_t> dotRowStart, dotRowEnd;
  // Per dot, row-major: the colour key now on the screen (0xRRGGBB, or a palette index) and the
  // one the next picture wants.
  std::vector<uint32_t> shown, wanted;
  bool redrawAll = true;  // the screen is cleared and every cell drawn on the next render
  // The colours that the last render left set (kUnsetColour: the terminal's default).
  uint32_t foreground = kUnsetColour;
  uint32_t background = kUnsetColour;
  // Scratch: the red, green and blue sums of each source column over one dot row.
  std::vector<uint32_t> columnRed, columnGreen, columnBlue;
};

// Lays the picture out for a terminal of this size; the next render clears the screen and draws
// every cell.
void resizeCellPicture(CellPicture& picture, const TerminalSize& size, TerminalColours colours);

// The colour of every dot of the picture as 0xRRGGBB, row-major, cells.columns x cells.rows * 2:
// each the rounded average of the source pixels it covers, through the DAC. Outside mode 13h the
// screen is black (the program's text is printed once the terminal is given back).
void averageDots(CellPicture& picture, const VideoPicture& video, std::vector<uint32_t>& dots);

// Appends to `out` the bytes that bring the terminal to the picture: cursor moves, colours and
// half blocks for the cells that differ from what is shown (every cell after a resize, which
// first clears the screen). Leaves the colours set; the caller resets them when it gives the
// terminal back.
void renderCellPicture(CellPicture& picture, const VideoPicture& video, std::string& out);

}  // namespace mode13::host
