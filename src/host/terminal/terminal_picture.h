// The picture in the terminal in whichever output the terminal speaks (kitty graphics, sixel or
// half blocks): asking the terminal at start, the layout for its size and the bytes of each
// picture.
#pragma once

#include <chrono>
#include <string>

#include "host/front_end.h"
#include "host/terminal/cell_picture.h"
#include "host/terminal/kitty_picture.h"
#include "host/terminal/sixel_picture.h"
#include "host/terminal/terminal_answers.h"

namespace mode13::host {

struct TerminalPicture {
  TerminalGraphics graphics = TerminalGraphics::blocks;
  TerminalAnswers answers;
  CellPicture cells;
  KittyPicture kitty;
  SixelPicture sixel;
};

// How long the terminal has to answer the questions at start: long enough for a slow link or a
// busy terminal, as a terminal that answers ends the wait as soon as its device attributes
// arrive; only one that answers nothing waits this long.
inline constexpr std::chrono::milliseconds kAnswerPatience{1000};

// Asks the terminal (unless half blocks are asked for, which need no answers) and reads its
// answers until the device attributes arrive or the patience runs out; then chooses the output.
// Keys typed meanwhile are returned, for the key reader. `inputFd` is in raw mode.
std::string askTerminal(TerminalPicture& picture, TerminalGraphics asked, int inputFd, int outputFd,
                        std::chrono::milliseconds patience = kAnswerPatience);

// Lays the picture out for a terminal of this size; the next render draws it all.
void resizeTerminalPicture(TerminalPicture& picture, const TerminalSize& size,
                           TerminalColours colours);

// Forgets what the terminal shows (it was given away and taken back): the next render clears
// the screen and draws the whole picture.
void forgetShownTerminalPicture(TerminalPicture& picture);

// Appends the bytes that bring the terminal to the picture (none when it already shows it).
void renderTerminalPicture(TerminalPicture& picture, const VideoPicture& video, std::string& out);

}  // namespace mode13::host
