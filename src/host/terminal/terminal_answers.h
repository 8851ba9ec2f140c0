// What the terminal says about itself at start: the questions (the kitty graphics query, the cell
// and window sizes in pixels, the primary device attributes last), the answers taken out of the
// input before the key reader sees it, and the picture output chosen from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mode13::host {

// How the terminal shows the picture: kitty graphics, sixel, or Unicode half blocks.
enum class TerminalGraphics { automatic, kitty, sixel, blocks };

// The questions, in the order they are asked. The device attributes come last: every terminal
// answers them, and terminals answer in order, so their answer means every other has come.
inline constexpr std::string_view kTerminalQuestions =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty graphics: a 1 x 1 picture, not kept
    "\x1b[16t"                                    // the cell size in pixels
    "\x1b[14t"                                    // the text area's size in pixels
    "\x1b[c";                                     // primary device attributes

struct TerminalAnswers {
  bool kittyGraphics = false;   // the graphics query was answered OK
  bool sixel = false;           // the device attributes list 4 (sixel graphics)
  bool attributesSeen = false;  // the device attributes came: no more answers to wait for
  int cellWidth = 0;            // CSI 6 ; height ; width t (0: not answered)
  int cellHeight = 0;
  int areaWidth = 0;  // CSI 4 ; height ; width t (0: not answered)
  int areaHeight = 0;
  // The start of an answer that the bytes so far have not finished, since when (nanoseconds of
  // the caller's clock), and how much of it came in the read where it began.
  std::string pending;
  uint64_t pendingSinceNs = 0;
  size_t pendingFirstRead = 0;
};

// The clock that answers are timed by, in nanoseconds (steady).
uint64_t answerClockNs();

// An answer that has not ended this long after it began is given up on.
inline constexpr uint64_t kAnswerEndPatienceNs = 1'000'000'000;

// Takes the answers out of `bytes`, which arrived at nowNs, into `answers` and returns the rest,
// which are keys. An application program command (ESC _ ... ESC \) is never a key and is held
// until it ends, even across reads; its text is printable, so any other byte ends one that was
// cut short (dropped), and is a key or the start of the next sequence. Other answers are
// recognised when they arrive whole in one read.
std::string takeTerminalAnswers(TerminalAnswers& answers, std::string_view bytes, uint64_t nowNs);

// An answer held for kAnswerEndPatienceNs without its end is dropped as far as it came in its
// first read; what came after is returned, as keys typed meanwhile. Empty while none is due.
std::string giveUpOnAnswer(TerminalAnswers& answers, uint64_t nowNs);

// The output for what was asked (`automatic`: what the answers allow, best first).
TerminalGraphics chooseTerminalGraphics(TerminalGraphics asked, const TerminalAnswers& answers);

// The cell size in pixels: from the terminal's own size report in pixels when it gives one
// (TIOCGWINSZ; 0 when not), else from the answers; 0 x 0 when nothing says.
struct CellPixels {
  int width = 0;
  int height = 0;
};
CellPixels cellPixelsFor(int columns, int rows, int widthPixels, int heightPixels,
                         const TerminalAnswers& answers);

}  // namespace mode13::host
