// The real program in real terminals on a virtual X server: kitty (kitty graphics) and xterm as a
// VT340 (sixel), each running the launcher under the machine clock to a pinned frame. The screen
// shows the headless screenshot of that frame, at 4:3 and centred; after a resize it is drawn at
// the new size; after Esc the terminal's modes are as they were and no picture remains.
// GoogleTest comes before Xlib, whose macros (None, Bool) collide with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/record/decoded.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"

namespace mode13::host {
namespace {

using mode13::testing::eventually;
using mode13::testing::findOnPath;
using mode13::testing::readFile;
using mode13::testing::startXvfb;
using mode13::testing::stopXvfb;
using mode13::testing::XvfbServer;
using testing::RgbPicture;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int ignoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

// Where the picture is on the screen and how much of it matches the reference.
struct Found {
  int left = 0, top = 0, width = 0, height = 0;
  double matching = 0;  // the share of the reference's pixels shown within the tolerance
};

// The picture is what is not black (the frame used has colour along every edge); each reference
// pixel is read at the centre of the block it is scaled to.
Found findPicture(const RgbPicture& screen, const RgbPicture& reference, int tolerance) {
  Found f;
  int right = -1, bottom = -1;
  f.left = screen.width;
  f.top = screen.height;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const uint8_t* p = &screen.rgb[(static_cast<size_t>(y) * screen.width + x) * 3];
      if (p[0] + p[1] + p[2] <= 24) continue;
      f.left = std::min(f.left, x);
      f.top = std::min(f.top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return Found{};
  f.width = right - f.left + 1;
  f.height = bottom - f.top + 1;
  int good = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int sx = f.left + static_cast<int>((x + 0.5) * f.width / 320);
      const int sy = f.top + static_cast<int>((y + 0.5) * f.height / 200);
      const uint8_t* s = &screen.rgb[(static_cast<size_t>(sy) * screen.width + sx) * 3];
      const uint8_t* r = &reference.rgb[(static_cast<size_t>(y) * 320 + x) * 3];
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(s[c] - r[c]) <= tolerance;
      good += same;
    }
  }
  f.matching = good / 64000.0;
  return f;
}

struct TerminalCase {
  const char* name;
  const char* program;
  int tolerance;  // sixel colours are percentages: an 8-bit value comes back within 2
};

const TerminalCase kTerminals[] = {{"kitty", "kitty", 0}, {"xterm", "xterm", 2}};

class TerminalUnderXvfb : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    const std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    terminal_ = findOnPath(GetParam().program);
    if (terminal_.empty()) {
      GTEST_SKIP() << GetParam().program << " is not installed (Debian package "
                   << GetParam().program << ")";
    }
    folder_ = fs::temp_directory_path() /
              ("mode13-terminal-xvfb-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);

    xvfb_ = startXvfb(xvfb, "1600x1200x24");
    ASSERT_FALSE(xvfb_.displayName.empty()) << "Xvfb did not start";
    displayName_ = xvfb_.displayName;
    display_ = XOpenDisplay(displayName_.c_str());
    ASSERT_NE(display_, nullptr) << "cannot connect to Xvfb on " << displayName_;
    XSetErrorHandler(ignoreXErrors);
  }

  void TearDown() override {
    // A launcher that is still running (the test failed) goes first: with its terminal gone it
    // would wait for ever for the Space that the script holds.
    const std::string shell = folder_.empty() ? "" : readFile(folder_ / "shell.pid");
    if (!shell.empty()) {
      const int pid = std::atoi(shell.c_str());
      std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                             "/children");
      for (pid_t child = 0; children >> child;) ::kill(child, SIGKILL);
    }
    if (terminalPid_ > 0) {
      ::kill(terminalPid_, SIGKILL);
      ::waitpid(terminalPid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    stopXvfb(xvfb_);
    if (!HasFailure() && !folder_.empty()) fs::remove_all(folder_);
  }

  // The terminal runs a script: the modes before, the launcher, its status, the modes after,
  // then it stays open to be looked at.
  void startTerminal(const std::vector<std::string>& launcherArgs) {
    std::string command = "'" MODE13_BINARY "'";
    for (const std::string& arg : launcherArgs) command += " '" + arg + "'";
    const fs::path script = folder_ / "run.sh";
    std::ofstream(script) << "cd '" << folder_.string() << "'\n"
                          << "echo $$ > shell.pid\n"
                          << "stty -g > before.txt\n"
                          // The launcher starts once the terminal answers (a busy machine
                          // may take a while to bring a terminal up).
                          << "stty -echo -icanon\n"
                          << "printf '\\033[c'\n"
                          << "while [ \"$(dd bs=1 count=1 2>/dev/null)\" != c ]; do :; done\n"
                          << "stty \"$(cat before.txt)\"\n"
                          << command << " 2> launcher.err\n"
                          << "status=$?\n"
                          << "stty -g > after.txt\n"
                          << "echo $status > status.tmp && mv status.tmp status.txt\n"
                          << "exec sleep 600\n";
    std::vector<std::string> args;
    if (std::string(GetParam().name) == "kitty") {
      args = {terminal_,
              "--config",
              "NONE",
              "-o",
              "remember_window_size=no",
              "-o",
              "initial_window_width=800",
              "-o",
              "initial_window_height=600",
              "-o",
              "window_padding_width=0",
              "sh",
              script.string()};
    } else {
      args = {terminal_,
              "-ti",
              "vt340",
              "-xrm",
              "XTerm*numColorRegisters: 256",
              "-xrm",
              "XTerm*maxGraphicSize: 1600x1000",
              "-xrm",
              "XTerm*allowSendEvents: true",
              "-bg",
              "black",
              "-fg",
              "white",
              "-geometry",
              "110x40+0+0",
              "-e",
              "sh",
              script.string()};
    }
    terminalPid_ = ::fork();
    ASSERT_GE(terminalPid_, 0);
    if (terminalPid_ == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::setenv("DISPLAY", displayName_.c_str(), 1);
      ::unsetenv("WAYLAND_DISPLAY");
      ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  Window findWindow() {
    Window found = 0;
    eventually([&] {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
        return false;
      }
      for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable && attributes.width > 100) {
          found = children[i];
        }
      }
      if (children) XFree(children);
      return found != 0;
    });
    return found;
  }

  std::optional<RgbPicture> grab(Window window) {
    auto pixels = mode13::testing::grabWindow(display_, window);
    if (!pixels) return std::nullopt;
    return RgbPicture{pixels->width, pixels->height, std::move(pixels->rgb)};
  }

  void sendKey(Window window, KeySym key, bool down) {
    mode13::testing::sendKeyTo(display_, window, key, down);
  }

  // Polls until the picture in the window matches the reference all over; the last look.
  Found waitForPicture(Window window, const RgbPicture& reference,
                       const std::function<bool(const Found&)>& also) {
    Found last;
    eventually(
        [&] {
          const auto screen = grab(window);
          if (!screen) return false;
          last = findPicture(*screen, reference, GetParam().tolerance);
          return last.matching >= 0.999 && also(last);
        },
        30s);
    return last;
  }

  std::string terminal_;
  fs::path folder_;
  std::string displayName_;
  Display* display_ = nullptr;
  XvfbServer xvfb_;
  pid_t terminalPid_ = -1;
};

void expectFourByThreeAndCentred(const Found& picture, int windowWidth, int windowHeight) {
  EXPECT_NEAR(static_cast<double>(picture.width) / picture.height, 4.0 / 3.0, 0.04)
      << picture.width << " x " << picture.height;
  // Within a cell (and, for sixel, the last row that is kept clear).
  const int right = windowWidth - picture.left - picture.width;
  const int bottom = windowHeight - picture.top - picture.height;
  EXPECT_LE(std::abs(picture.left - right), 24) << picture.left << " and " << right;
  EXPECT_LE(std::abs(picture.top - bottom), 40) << picture.top << " and " << bottom;
}

TEST_P(TerminalUnderXvfb, ShowsTheFrameFollowsAResizeAndLeavesNothingAfterEsc) {
  const fs::path referencePath = folder_ / "reference.png";
  const std::string headless = std::string("'") + MODE13_BINARY +
                               "' 2 --output headless --clock machine --seed 1234 --frames 31 "
                               "--screenshot 30:'" +
                               referencePath.string() + "' > /dev/null";
  ASSERT_EQ(std::system(headless.c_str()), 0);
  const auto reference = testing::readPngAsRgb(referencePath.string());
  ASSERT_TRUE(reference.has_value());

  startTerminal({"2", "--output", "terminal", "--clock", "machine", "--seed", "1234", "--keys",
                 "f30:+space"});
  const Window window = findWindow();
  ASSERT_NE(window, 0u) << "the terminal's window did not appear";
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
  const Found first = waitForPicture(window, *reference, [](const Found&) { return true; });
  ASSERT_GE(first.matching, 0.999)
      << "the frame is not on the screen: " << readFile(folder_ / "launcher.err");
  expectFourByThreeAndCentred(first, attributes.width, attributes.height);

  XResizeWindow(display_, window, 1400, 1100);
  XFlush(display_);
  const Found resized = waitForPicture(
      window, *reference, [&](const Found& now) { return now.width > first.width + 100; });
  EXPECT_GE(resized.matching, 0.999) << "not drawn again at the new size";
  EXPECT_GT(resized.width, first.width + 100);
  ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
  expectFourByThreeAndCentred(resized, attributes.width, attributes.height);

  // Space lets the tunnel go on; Esc, held until the program has seen it (a slow build may take
  // a while between its looks at the keys), ends it.
  sendKey(window, XK_space, true);
  std::this_thread::sleep_for(500ms);
  sendKey(window, XK_space, false);
  std::this_thread::sleep_for(200ms);
  sendKey(window, XK_Escape, true);
  const bool ended = eventually([&] { return fs::exists(folder_ / "status.txt"); }, 30s);
  sendKey(window, XK_Escape, false);
  ASSERT_TRUE(ended) << "the launcher did not end after Esc";
  EXPECT_EQ(readFile(folder_ / "status.txt"), "0\n") << readFile(folder_ / "launcher.err");
  EXPECT_EQ(readFile(folder_ / "before.txt"), readFile(folder_ / "after.txt"))
      << "the terminal's modes were not given back";
  // The shell's screen, with the exit text: nothing of the picture.
  std::this_thread::sleep_for(500ms);
  const auto after = grab(window);
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(findPicture(*after, *reference, GetParam().tolerance).matching, 0.2)
      << "a picture was left on the screen";
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalUnderXvfb, ::testing::ValuesIn(kTerminals),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace mode13::host
