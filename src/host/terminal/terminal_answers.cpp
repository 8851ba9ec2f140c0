// The terminal's answers about itself: found among the keys, taken out, and what they allow.
#include "host/terminal/terminal_answers.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <vector>

namespace mode13::host {
namespace {

constexpr char kEscape = '\x1b';
// Bound for each side in a CSI 6 (cell size) report; the CSI 4 (text area) report uses
// kLargestArea instead.
constexpr int kLargestCell = 512;    // pixels a side
constexpr int kLargestArea = 65535;  // as TIOCGWINSZ can tell

// The numbers of CSI parameters "62;4;22" (an empty one is 0).
std::vector<int> parameterNumbers(std::string_view parameters) {
  std::vector<int> numbers;
  size_t at = 0;
  // The <= gives an empty last parameter its own turn: "62;" yields 62 and 0, and an empty string
  // yields a single 0.
  while (at <= parameters.size()) {
    size_t end = parameters.find(';', at);
    if (end == std::string_view::npos) end = parameters.size();
    // from_chars leaves value untouched when it finds no digits or the number overflows an int, so
    // both count as 0.
    int value = 0;
    std::from_chars(parameters.data() + at, parameters.data() + end, value);
    numbers.push_back(value);
    at = end + 1;
  }
  return numbers;
}

// An application program command's text (between ESC _ and ESC \): the graphics query's answer.
void takeCommand(TerminalAnswers& answers, std::string_view text) {
  if (text.substr(0, 1) != "G") return;
  const size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos) return;
  const std::string_view keys = text.substr(1, semicolon - 1);
  // 31 is the id that kTerminalQuestions sends with its query; the two must change together.
  const bool ours = keys == "i=31" || keys.find("i=31,") == 0 || keys.find(",i=31") != keys.npos;
  if (ours && text.substr(semicolon + 1) == "OK") answers.kittyGraphics = true;
}

// A whole CSI sequence: whether it was an answer (and is taken).
bool takeControlSequence(TerminalAnswers& answers, std::string_view parameters, char final) {
  // The "?" marks the reply to the device attributes question. "?62;4;22" gives 62, 4 and 22, and
  // the 4 turns sixel on.
  if (final == 'c' && parameters.substr(0, 1) == "?") {
    for (const int attribute : parameterNumbers(parameters.substr(1))) {
      if (attribute == 4) answers.sixel = true;
    }
    // Set even when sixel is not listed, because askTerminal ends its wait on this flag.
    answers.attributesSeen = true;
    return true;
  }
  // A size report starts with a digit and ends in 't'. For anything else false is returned, which
  // leaves the sequence among the keys.
  if (final != 't' || parameters.empty() || parameters[0] < '0' || parameters[0] > '9') {
    return false;
  }
  const std::vector<int> numbers = parameterNumbers(parameters);
  if (numbers.size() != 3) return false;
  // Sizes no terminal has are taken out of the input but not believed.
  const bool believable = numbers[1] > 0 && numbers[2] > 0 &&
                          numbers[1] <= (numbers[0] == 6 ? kLargestCell : kLargestArea) &&
                          numbers[2] <= (numbers[0] == 6 ? kLargestCell : kLargestArea);
  if (numbers[0] == 6) {
    // True takes the report out of the input while the stored size stays as it was, so "6;600;10"
    // (600 is over 512) changes nothing and does not reach the key reader.
    if (!believable) return true;
    answers.cellHeight = numbers[1];
    answers.cellWidth = numbers[2];
    return true;
  }
  if (numbers[0] == 4) {
    if (!believable) return true;
    answers.areaHeight = numbers[1];
    answers.areaWidth = numbers[2];
    return true;
  }
  return false;
}

}  // namespace

std::string takeTerminalAnswers(TerminalAnswers& answers, std::string_view bytes, uint64_t nowNs) {
  // Read before pending is moved out: it tells whether the input begins with an answer held over
  // from an earlier read.
  const bool continued = !answers.pending.empty();
  std::string input = std::move(answers.pending);
  answers.pending.clear();
  input.append(bytes);
  std::string keys;
  size_t at = 0;
  while (at < input.size()) {
    const size_t escape = input.find(kEscape, at);
    // Without an ESC, or with one as the very last byte, the rest is keys. A lone Esc press is
    // therefore passed on at once and not held.
    if (escape == std::string::npos || escape + 1 >= input.size()) {
      keys.append(input, at);
      break;
    }
    keys.append(input, at, escape - at);
    if (input[escape + 1] == '_') {
      // The command's text up to its end (ESC \), or to the byte that shows it was cut short.
      size_t end = escape + 2;
      while (end < input.size() && static_cast<uint8_t>(input[end]) >= 0x20 &&
             static_cast<uint8_t>(input[end]) < 0x7F) {
        ++end;
      }
      // The text is unfinished if the input ran out inside it, or right after an ESC that may be
      // the first half of the closing ESC \. Both are held from the opening ESC on and scanned
      // again with the next read.
      if (end == input.size() || (end + 1 == input.size() && input[end] == kEscape)) {
        answers.pending = input.substr(escape);
        // An answer carried over sits at position 0 and keeps its first time and first length, so
        // further bytes do not extend the patience in giveUpOnAnswer.
        if (!continued || escape != 0) {  // an answer that began in this read
          answers.pendingSinceNs = nowNs;
          answers.pendingFirstRead = answers.pending.size();
        }
        break;
      }
      if (input[end] == kEscape && input[end + 1] == '\\') {
        takeCommand(answers, std::string_view(input).substr(escape + 2, end - escape - 2));
        at = end + 2;
      } else {
        // Scanning resumes at the interrupting byte itself, so a new ESC there is examined as the
        // start of its own sequence.
        at = end;
      }
      continue;
    }
    if (input[escape + 1] == '[') {
      size_t final = escape + 2;
      while (final < input.size() && static_cast<uint8_t>(input[final]) >= 0x20 &&
             static_cast<uint8_t>(input[final]) <= 0x3F) {
        ++final;
      }
      if (final < input.size() &&
          takeControlSequence(answers,
                              std::string_view(input).substr(escape + 2, final - escape - 2),
                              input[final])) {
        at = final + 1;
        continue;
      }
    }
    // Only the ESC is passed on here; the next turn copies what follows. For an arrow key, ESC
    // goes out first and then "[A".
    keys += kEscape;
    at = escape + 1;
  }
  return keys;
}

uint64_t answerClockNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::string giveUpOnAnswer(TerminalAnswers& answers, uint64_t nowNs) {
  // The subtraction is unsigned, so nowNs must come from the same clock as the read's time and not
  // lie before it.
  if (answers.pending.empty() || nowNs - answers.pendingSinceNs < kAnswerEndPatienceNs) return "";
  // With 10 bytes in the first read and 3 later, the 3 are returned. The min keeps substr from
  // throwing if the first length exceeds what is held.
  std::string keys =
      answers.pending.substr(std::min(answers.pendingFirstRead, answers.pending.size()));
  answers.pending.clear();
  return keys;
}

TerminalGraphics chooseTerminalGraphics(TerminalGraphics asked, const TerminalAnswers& answers) {
  if (asked != TerminalGraphics::automatic) return asked;
  if (answers.kittyGraphics) return TerminalGraphics::kitty;
  if (answers.sixel) return TerminalGraphics::sixel;
  return TerminalGraphics::blocks;
}

CellPixels cellPixelsFor(int columns, int rows, int widthPixels, int heightPixels,
                         const TerminalAnswers& answers) {
  if (columns <= 0 || rows <= 0) return {};
  // Requiring at least one pixel per cell keeps both quotients above 0 and also rejects the 0 of
  // an unreported size. 800 x 480 pixels at 80 x 24 cells gives 10 x 20.
  if (widthPixels >= columns && heightPixels >= rows) {
    return {widthPixels / columns, heightPixels / rows};
  }
  if (answers.cellWidth > 0 && answers.cellHeight > 0) {
    return {answers.cellWidth, answers.cellHeight};
  }
  // Tried after the cell size because this area was measured when the question was answered, while
  // columns and rows are the caller's present ones.
  if (answers.areaWidth >= columns && answers.areaHeight >= rows) {
    return {answers.areaWidth / columns, answers.areaHeight / rows};
  }
  return {};
}

}  // namespace mode13::host
