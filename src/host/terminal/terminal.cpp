// The terminal front end: takes the terminal over, draws the newest picture of the display link in
// half blocks at up to 70 Hz, turns the terminal's keys into scan codes, and gives the terminal
// back on every way out, a signal's included.
#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <thread>

#include "host/terminal/cell_picture.h"
#include "host/terminal/held_terminal.h"
#include "host/terminal/job_control.h"
#include "host/terminal/key_reader.h"
#include "host/terminal/terminal_picture.h"
#include "host/text/quoting.h"

namespace mode13::host {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kRefreshInterval = std::chrono::nanoseconds(1'000'000'000 / 70);
// How long the way out waits for a slow terminal to take the rest of a picture and the restore.
constexpr auto kGiveBackPatience = 500ms;
// How long a stop waits for the machine to stand still before the process stops regardless.
constexpr auto kPausePatience = 500ms;

// Alternate screen, cursor hidden, focus reports on, then the keyboard protocol query, which a
// terminal that does not know it ignores.
constexpr char kTakeOver[] = "\x1b[?1049h\x1b[?25l\x1b[?1004h\x1b[?u";
// Disambiguate (1), report event types (2), report all keys as escape codes (8); then the query
// again, as a terminal may take only some of the flags.
constexpr char kPushKeyboardFlags[] = "\x1b[>11u\x1b[?u";
constexpr int kReportEventTypes = 2;
std::atomic<bool> resized{false};
std::atomic<int> wakeWriteFd{-1};

// A crash must not leave the shell a raw terminal on the alternate screen: the terminal goes
// back first, then the signal goes on to whoever had it before (a sanitizer's report, or the
// default action).
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previousFatal[std::size(kFatalSignals)];

extern "C" void onFatalSignal(int signal) {
  giveBackHeldTerminal(100);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signal) ::sigaction(signal, &previousFatal[i], nullptr);
  }
  ::raise(signal);
}

extern "C" void onWindowChange(int) {
  const int savedErrno = errno;
  resized.store(true);
  const int fd = wakeWriteFd.load();
  if (fd >= 0) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &wake, 1);
  }
  errno = savedErrno;
}

TerminalSize querySize(int fd) {
  TerminalSize size;
  winsize window{};
  if (::ioctl(fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
    size.columns = window.ws_col;
    size.rows = window.ws_row;
    size.widthPixels = window.ws_xpixel;
    size.heightPixels = window.ws_ypixel;
  }
  return believableTerminalSize(size);
}

struct Session {
  int outputFd = -1;
  bool ownsOutputFd = false;
  int wakeRead = -1;
  int wakeWrite = -1;
  struct sigaction previousWindowChange {};
  bool windowChangeInstalled = false;
  bool fatalInstalled = false;
  JobControl jobControl;
  Clock::time_point start = Clock::now();

  TerminalPicture picture;
  std::string keysWhileAsking;  // typed while the terminal answered its questions
  KeyReader keys;
  std::unique_ptr<VideoPicture> video = std::make_unique<VideoPicture>();
  uint64_t generation = 0;
  bool redraw = true;
  bool inputOpen = true;
  bool suspendRequested = false;  // Ctrl+Z
  std::string output;             // bytes not yet taken by the terminal
  size_t outputSent = 0;
  std::vector<std::string> notices;  // said in the terminal's title, and again once it is back

  uint64_t nowNs() const {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  }
  bool outputPending() const { return outputSent < output.size(); }
};

// As much as the terminal takes now; the rest waits for the next turn.
void writeSome(Session& s) {
  while (s.outputPending()) {
    const ssize_t written =
        ::write(s.outputFd, s.output.data() + s.outputSent, s.output.size() - s.outputSent);
    if (written > 0) {
      s.outputSent += static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      return;
    } else {
      s.outputSent = s.output.size();  // the terminal has gone: nothing more can be shown
    }
  }
  s.output.clear();
  s.outputSent = 0;
}

void closeSession(Session& s) {
  if (s.windowChangeInstalled) ::sigaction(SIGWINCH, &s.previousWindowChange, nullptr);
  if (s.fatalInstalled) {
    for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
      ::sigaction(kFatalSignals[i], &previousFatal[i], nullptr);
    }
  }
  removeJobControl(s.jobControl);
  wakeWriteFd.store(-1);
  if (s.wakeRead >= 0) ::close(s.wakeRead);
  if (s.wakeWrite >= 0) ::close(s.wakeWrite);
  if (s.ownsOutputFd) ::close(s.outputFd);
}

// Forget what the terminal shows and draw it all again at the next refresh, for a terminal whose
// size or contents changed under the picture (a resize, a return from a stop).
void forgetWhatWasShown(Session& s) {
  forgetShownTerminalPicture(s.picture);
  resizeTerminalPicture(s.picture, querySize(s.outputFd), s.picture.cells.colours);
  s.redraw = true;
}

// Raw mode from the modes that the terminal is given back in, the alternate screen, and the
// keyboard protocol asked for again (the answer pushes its flags); then everything drawn anew.
bool enterTerminal(Session& s) {
  const termios raw = rawMode(heldTerminal.saved);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  heldTerminal.keyboardPushed.store(false);
  s.keys.reportsReleases = false;
  heldTerminal.held.store(true);
  writeAll(s.outputFd, kTakeOver, sizeof kTakeOver - 1, 500);
  forgetWhatWasShown(s);
  return true;
}

bool takeOver(Session& s, const TerminalOptions& options, std::string* error) {
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) {
    *error = "standard input is not a terminal";
    return false;
  }
  // Writes to the terminal must not block (a slow link drops pictures instead), but the shell
  // shares standard output's open file: the terminal is opened again for the front end's own.
  const char* name = ::ttyname(STDOUT_FILENO);
  s.outputFd = name ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  s.ownsOutputFd = s.outputFd >= 0;
  if (!s.ownsOutputFd) {
    if (!::isatty(STDOUT_FILENO)) {
      *error = "standard output is not a terminal";
      return false;
    }
    s.outputFd = STDOUT_FILENO;  // blocking writes: pictures are still never queued
  }
  int wake[2];
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    closeSession(s);
    return false;
  }
  s.wakeRead = wake[0];
  s.wakeWrite = wake[1];
  wakeWriteFd.store(s.wakeWrite);
  struct sigaction action {};
  action.sa_handler = onWindowChange;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  s.windowChangeInstalled = ::sigaction(SIGWINCH, &action, &s.previousWindowChange) == 0;
  struct sigaction fatal {};
  fatal.sa_handler = onFatalSignal;
  sigemptyset(&fatal.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &fatal, &previousFatal[i]);
  }
  s.fatalInstalled = true;

  installJobControl(s.jobControl, s.wakeWrite);

  heldTerminal.saved = saved;
  heldTerminal.outputFd = s.outputFd;
  s.picture.cells.colours = terminalColoursFor(std::getenv("COLORTERM"));
  if (!enterTerminal(s)) {
    *error = std::string("cannot put the terminal in raw mode: ") + std::strerror(errno);
    closeSession(s);
    return false;
  }
  s.keysWhileAsking = askTerminal(s.picture, options.graphics, STDIN_FILENO, s.outputFd);
  heldTerminal.kittyImage.store(s.picture.graphics == TerminalGraphics::kitty);
  resizeTerminalPicture(s.picture, querySize(s.outputFd), s.picture.cells.colours);
  return true;
}

void giveBack(Session& s) {
  // The rest of a picture first, so that the restore does not land inside an escape sequence
  // (where a terminal that has stopped reading leaves one, CAN ends it).
  const auto deadline = Clock::now() + kGiveBackPatience;
  while (s.outputPending() && Clock::now() < deadline) {
    pollfd writable{s.outputFd, POLLOUT, 0};
    ::poll(&writable, 1, 10);
    writeSome(s);
  }
  giveBackHeldTerminal(static_cast<int>(kGiveBackPatience / 1ms));
  closeSession(s);
}

void handleKeys(Session& s, const TerminalOptions& options, DisplayLink& link,
                KeyReaderOutput& keys) {
  if (keys.focusLost) releaseAllTerminalKeys(s.keys, keys);
  if (!keys.keyBytes.empty()) link.pushKeyBytes(keys.keyBytes);
  for (const MachineControl control : keys.controls) link.pushControl(control);
  if (keys.suspends > 0) s.suspendRequested = true;
  for (int i = 0; i < keys.interrupts; ++i) {
    if (options.interrupt != nullptr) {
      options.interrupt();
    } else {
      link.requestClose();
    }
  }
  if (keys.keyboardProtocol) {
    if (!heldTerminal.keyboardPushed.load()) {
      heldTerminal.keyboardPushed.store(true);
      s.output += kPushKeyboardFlags;
    } else {
      // The flags in force: releases are reported only with event types on; until then, and
      // without them, releases are made up as for any terminal.
      s.keys.reportsReleases = (*keys.keyboardProtocol & kReportEventTypes) != 0;
    }
  }
}

void readInput(Session& s, const TerminalOptions& options, DisplayLink& link) {
  char buffer[4096];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  KeyReaderOutput keys;
  if (count > 0) {
    // Answers that came after the wait at start are no keys either.
    const std::string bytes = takeTerminalAnswers(
        s.picture.answers, std::string_view(buffer, static_cast<size_t>(count)), answerClockNs());
    readTerminalBytes(s.keys, bytes, s.nowNs(), keys);
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    // The terminal has gone (hung up): nobody is left to press Esc.
    s.inputOpen = false;
    link.requestClose();
  }
  handleKeys(s, options, link, keys);
}

// Stands the machine still for a stop, unless it already is (paused by the user, or stepping),
// and waits a little for it to, so that the time stopped does not fall due at once on return.
// Whether it was paused here.
bool pauseForStop(Session& s, DisplayLink& link) {
  link.takePicture(*s.video, s.generation);
  if (s.video->paused) return false;
  link.pushControl(MachineControl::togglePause);
  const auto deadline = Clock::now() + kPausePatience;
  while (!s.video->paused && !link.finished() && Clock::now() < deadline) {
    std::this_thread::sleep_for(2ms);
    link.takePicture(*s.video, s.generation);
  }
  return true;
}

// Ctrl+Z or SIGTSTP, as full-screen programs take them: the machine stands still, the terminal
// goes back as it was and the process stops; once continued, the terminal is taken again, drawn
// anew, and the machine runs on.
void suspend(Session& s, DisplayLink& link) {
  s.suspendRequested = false;
  if (!s.jobControl.stopInstalled) return;  // SIGTSTP ignored: nothing would continue it
  KeyReaderOutput released;
  releaseAllTerminalKeys(s.keys, released);
  if (!released.keyBytes.empty()) link.pushKeyBytes(released.keyBytes);
  const bool pausedHere = pauseForStop(s, link);
  // A picture cut off is ended by the CAN that the give-back starts with; it is drawn anew.
  s.output.clear();
  s.outputSent = 0;
  giveBackHeldTerminal(static_cast<int>(kGiveBackPatience / 1ms));
  stopProcess(s.jobControl);
  takeContinued();  // this continue is answered here
  enterTerminal(s);
  if (pausedHere) link.pushControl(MachineControl::togglePause);
}

void runLoop(Session& s, const TerminalOptions& options, DisplayLink& link) {
  auto nextRefresh = Clock::now();
  if (!s.keysWhileAsking.empty()) {
    KeyReaderOutput keys;
    readTerminalBytes(s.keys, s.keysWhileAsking, s.nowNs(), keys);
    handleKeys(s, options, link, keys);
  }
  while (!link.finished()) {
    // While the terminal is still taking a picture, the next waits for it: wake when it can take
    // more (or, now and then, to see whether the program has finished).
    auto wakeAt = s.outputPending() ? Clock::now() + 100ms : nextRefresh;
    if (const auto due = nextKeyReaderDeadline(s.keys)) {
      wakeAt = std::min(wakeAt, s.start + std::chrono::nanoseconds(*due));
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now());
    pollfd fds[3] = {{s.wakeRead, POLLIN, 0},
                     {STDIN_FILENO, static_cast<short>(s.inputOpen ? POLLIN : 0), 0},
                     {s.outputFd, static_cast<short>(s.outputPending() ? POLLOUT : 0), 0}};
    const int timeout = static_cast<int>(std::clamp<int64_t>(wait.count(), 0, 100));
    if (::poll(fds, 3, timeout) > 0) {
      if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(s.wakeRead, drain, sizeof drain) > 0) {
        }
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) readInput(s, options, link);
    }
    KeyReaderOutput due;
    // Keys typed after an answer that never ended.
    if (const std::string keys = giveUpOnAnswer(s.picture.answers, answerClockNs());
        !keys.empty()) {
      readTerminalBytes(s.keys, keys, s.nowNs(), due);
    }
    advanceKeyReader(s.keys, s.nowNs(), due);
    handleKeys(s, options, link, due);
    if (s.suspendRequested || takeStopRequest()) suspend(s, link);
    // Continued after a stop that could not be caught (SIGSTOP): whatever the shell did to the
    // terminal meanwhile, it is given back and taken again.
    if (takeContinued()) {
      giveBackHeldTerminal(static_cast<int>(kGiveBackPatience / 1ms));
      enterTerminal(s);
    }
    if (resized.exchange(false)) forgetWhatWasShown(s);
    writeSome(s);
    const auto now = Clock::now();
    if (s.outputPending() || now < nextRefresh) continue;
    nextRefresh += kRefreshInterval;
    if (nextRefresh < now) nextRefresh = now + kRefreshInterval;
    for (std::string& notice : link.takeNotices()) {
      s.output += "\x1b]2;mode13 - " + escapeControls(notice) + "\x07";
      s.notices.push_back(std::move(notice));
    }
    if (link.takePicture(*s.video, s.generation)) s.redraw = true;
    if (!s.redraw) continue;
    s.redraw = false;
    renderTerminalPicture(s.picture, *s.video, s.output);
    writeSome(s);
  }
}

}  // namespace

bool terminalOutputBuilt() {
  return true;
}

bool terminalAvailable(std::string* why) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    if (why) *why = "standard input and output are not both a terminal";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) {
    if (why) *why = "the terminal is a dumb one (TERM=dumb)";
    return false;
  }
  return true;
}

int runTerminal(const TerminalOptions& options, DisplayLink& link, std::string* error) {
  Session session;
  std::string reason;
  if (!takeOver(session, options, &reason)) {
    link.requestClose();
    if (error) *error = reason;
    return 1;
  }
  // The terminal goes back however the loop ends; what the machine said is repeated after it.
  struct GiveBack {
    Session& session;
    const TerminalOptions& options;
    ~GiveBack() {
      giveBack(session);
      for (const std::string& notice : session.notices) {
        const std::string line = "mode13: " + escapeControls(notice) + "\n";
        if (options.say != nullptr) {
          options.say(line);
        } else {
          (void)!::write(STDERR_FILENO, line.data(), line.size());
        }
      }
    }
  } giveBackOnExit{session, options};
  runLoop(session, options, link);
  return 0;
}

void restoreTerminalNow() {
  giveBackHeldTerminal(200);
}

}  // namespace mode13::host
