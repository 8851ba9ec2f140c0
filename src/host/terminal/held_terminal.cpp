// Giving the terminal back: the sequences that undo the take-over and the modes it was found in,
// written so that a signal handler can do it too.
#include "host/terminal/held_terminal.h"

#include <cerrno>
#include <string_view>

#include "host/terminal/kitty_picture.h"

namespace mode13::host {

namespace {

// CAN first: it ends any escape sequence that a picture was cut off in. The keyboard flags are
// popped before the alternate screen is left, as each screen has its own stack of them.
constexpr char kGiveBackAfterPush[] = "\x18\x1b[<u\x1b[?1004l\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kGiveBack[] = "\x18\x1b[?1004l\x1b[0m\x1b[?25h\x1b[?1049l";

}  // namespace

HeldTerminal heldTerminal;

void giveBackHeldTerminal(int patienceMs) {
  if (!heldTerminal.held.exchange(false)) return;
  const int savedErrno = errno;
  // A terminal that took nothing within the patience is not waited for again.
  bool taking = true;
  if (heldTerminal.kittyImage.load()) {
    // CAN first, as below; the image goes before the screen it was on.
    static constexpr char kDelete[] = "\x18\x1b_Ga=d,d=I,i=1313,q=2\x1b\\";
    static_assert(std::string_view(kDelete).substr(1) == kKittyDeleteImage);
    taking = writeAll(heldTerminal.outputFd, kDelete, sizeof kDelete - 1, patienceMs);
  }
  if (taking && heldTerminal.keyboardPushed.load()) {
    writeAll(heldTerminal.outputFd, kGiveBackAfterPush, sizeof kGiveBackAfterPush - 1, patienceMs);
  } else if (taking) {
    writeAll(heldTerminal.outputFd, kGiveBack, sizeof kGiveBack - 1, patienceMs);
  }
  // Key reports still unread (releases, answers) must not reach the shell as typed text.
  ::tcflush(heldTerminal.inputFd, TCIFLUSH);
  ::tcsetattr(heldTerminal.inputFd, TCSANOW, &heldTerminal.saved);
  errno = savedErrno;
}

// Raw input, but output post-processing stays on: the terminal driver turns a line feed into
// carriage return and line feed, as the launcher's text after the run expects.
termios rawMode(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

}  // namespace mode13::host
