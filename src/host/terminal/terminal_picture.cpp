// The picture in the terminal's own output: the questions at start and the choice of encoder.
#include "host/terminal/terminal_picture.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace mode13::host {
namespace {

using Clock = std::chrono::steady_clock;

// Sends as much of the questions as the descriptor accepts within 200 ms. Failure is not reported:
// askTerminal then simply sees no answers before its patience ends.
void writeQuestions(int fd) {
  std::string_view rest = kTerminalQuestions;
  const auto deadline = Clock::now() + std::chrono::milliseconds(200);
  while (!rest.empty() && Clock::now() < deadline) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written > 0) {
      // A write may take only part of the text; the next turn continues with the remainder.
      rest.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EAGAIN) {
      // A non-blocking descriptor that is full is waited on for at most 10 ms at a time, so the
      // deadline is checked again between waits.
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, 10);
    } else if (!(written < 0 && errno == EINTR)) {
      return;
    }
  }
}

}  // namespace

// An answer still unfinished on return stays in picture.answers.pending. Later input has to go
// through takeTerminalAnswers with the same answers for it to be completed.
std::string askTerminal(TerminalPicture& picture, TerminalGraphics asked, int inputFd, int outputFd,
                        std::chrono::milliseconds patience) {
  // Clears attributesSeen from an earlier call, which would otherwise end the wait before it
  // began.
  picture.answers = TerminalAnswers{};
  std::string keys;
  if (asked != TerminalGraphics::blocks) {
    writeQuestions(outputFd);
    const auto deadline = Clock::now() + patience;
    while (!picture.answers.attributesSeen) {
      // Rounded up, so that a remaining 0.4 ms polls for 1 ms instead of counting as expired.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd readable{inputFd, POLLIN, 0};
      const int ready = ::poll(&readable, 1, static_cast<int>(left));
      // Going round again recomputes the time left, so signals do not lengthen the wait.
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || (readable.revents & POLLIN) == 0) break;
      char buffer[1024];
      const ssize_t count = ::read(inputFd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      keys += takeTerminalAnswers(
          picture.answers, std::string_view(buffer, static_cast<size_t>(count)), answerClockNs());
    }
  }
  // Reached after a timeout or read failure too; `automatic` without answers then becomes half
  // blocks.
  picture.graphics = chooseTerminalGraphics(asked, picture.answers);
  return keys;
}

void resizeTerminalPicture(TerminalPicture& picture, const TerminalSize& size,
                           TerminalColours colours) {
  const CellPixels cell =
      cellPixelsFor(size.columns, size.rows, size.widthPixels, size.heightPixels, picture.answers);
  switch (picture.graphics) {
    case TerminalGraphics::kitty:
      resizeKittyPicture(picture.kitty, size, cell);
      break;
    case TerminalGraphics::sixel:
      resizeSixelPicture(picture.sixel, size, cell);
      break;
    // askTerminal does not leave `automatic` in place, but the case draws as half blocks, here and
    // in renderTerminalPicture.
    case TerminalGraphics::automatic:
    case TerminalGraphics::blocks:
      resizeCellPicture(picture.cells, size, colours);
      break;
  }
}

// Resets all three encoders whichever is in use. Kitty and sixel have a flag for what is shown;
// the cell picture is laid out again at its present size and colours.
void forgetShownTerminalPicture(TerminalPicture& picture) {
  picture.kitty.sent.shown = false;
  picture.sixel.sent.shown = false;
  resizeCellPicture(picture.cells, picture.cells.size, picture.cells.colours);
}

void renderTerminalPicture(TerminalPicture& picture, const VideoPicture& video, std::string& out) {
  switch (picture.graphics) {
    case TerminalGraphics::kitty:
      renderKittyPicture(picture.kitty, video, out);
      break;
    case TerminalGraphics::sixel:
      renderSixelPicture(picture.sixel, video, out);
      break;
    case TerminalGraphics::automatic:
    case TerminalGraphics::blocks:
      renderCellPicture(picture.cells, video, out);
      break;
  }
}

}  // namespace mode13::host
