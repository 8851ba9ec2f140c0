// The fixture of the tests that meet the real program in a window on a virtual X server: a
// server of the test's own, the program started in a window, its window found, grabbed, given
// keys and closed as a window manager would, and the headless frames it is compared with.
// Included by one test file each: everything here is the including file's own.
#pragma once

// GoogleTest comes before Xlib, whose macros (None, Bool) collide with its names.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
// clang-format on
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/record/decoded.h"
#include "host/window/sharp_oracle.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/x_client.h"
#include "support/xvfb_server.h"

extern char** environ;

namespace mode13::host {
namespace {

using mode13::testing::eventually;
using mode13::testing::findOnPath;
using mode13::testing::readFile;
using mode13::testing::startXvfb;
using mode13::testing::stopXvfb;
using mode13::testing::XvfbServer;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 40 seconds of the window's 2 frames a second: a loaded machine may take long to show one.
constexpr int kReferenceFrames = 80;

// Starts a program with extra environment variables; its standard output goes to a file.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& stdoutPath, const std::string& stderrPath) {
  std::vector<std::string> env = extraEnv;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    bool overridden = name == "WAYLAND_DISPLAY";
    for (const std::string& extra : extraEnv) {
      overridden = overridden || extra.substr(0, extra.find('=')) == name;
    }
    if (!overridden) env.push_back(variable);
  }
  std::vector<char*> argv, envp;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& variable : env) envp.push_back(const_cast<char*>(variable.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The program runs in the test's folder, where F12 puts its screenshots.
  const std::string folder = fs::path(stdoutPath).parent_path().string();
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or nothing when the process is still running after the wait.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
  friend bool operator==(const RgbImage&, const RgbImage&) = default;
};

std::optional<RgbImage> readPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGB;
  RgbImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) return std::nullopt;
  return result;
}

void writePng(const fs::path& path, const RgbImage& image) {
  png_image info{};
  info.version = PNG_IMAGE_VERSION;
  info.width = static_cast<png_uint_32>(image.width);
  info.height = static_cast<png_uint_32>(image.height);
  info.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&info, path.c_str(), 0, image.rgb.data(), 0, nullptr);
}

// Under the address sanitizer the leak check stays on, with only the system libraries behind a
// window suppressed (named in the file, with the reason); their stacks are whole only when
// unwound slowly.
std::string leakCheckForAWindow() {
  return std::string("LSAN_OPTIONS=suppressions=") + MODE13_LEAK_SUPPRESSIONS +
         ":fast_unwind_on_malloc=0";
}

int ignoreXErrors(Display*, XErrorEvent*) {
  return 0;
}  // the window may be gone already

bool allBlack(const RgbImage& image) {
  for (uint8_t value : image.rgb) {
    if (value != 0) return false;
  }
  return true;
}

class WindowUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";

    folder_ = fs::temp_directory_path() / ("mode13-xvfb-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);

    xvfb_ = startXvfb(xvfb, "1280x1024x24");
    ASSERT_FALSE(xvfb_.displayName.empty()) << "Xvfb did not start";
    displayName_ = xvfb_.displayName;
    display_ = XOpenDisplay(displayName_.c_str());
    ASSERT_NE(display_, nullptr) << "cannot connect to Xvfb on " << displayName_;
    XSetErrorHandler(ignoreXErrors);
  }

  void TearDown() override {
    if (programPid_ > 0 && !waitForExit(programPid_, 0ms)) {
      ::kill(programPid_, SIGKILL);
      ::waitpid(programPid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    stopXvfb(xvfb_);
    if (!HasFailure() && !folder_.empty()) fs::remove_all(folder_);
  }

  // The program's top-level window, once it is mapped and stays: SDL may replace the first window
  // it maps with another when it makes the renderer, later on a loaded machine.
  Window findWindow(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    Window found = findMappedWindow(limit);
    while (found != 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(500ms);
      const Window again = findMappedWindow(deadline - Clock::now());
      if (again == found) return found;
      found = again;
    }
    return found;
  }

  Window findMappedWindow(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
        Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i) {
          char* name = nullptr;
          XWindowAttributes attributes{};
          if (XFetchName(display_, children[i], &name) && name != nullptr) {
            if (std::strncmp(name, "mode13", 6) == 0 &&
                XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable) {
              found = children[i];
            }
            XFree(name);
          }
        }
        if (children) XFree(children);
        if (found) return found;
      }
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }

  std::string title(Window window) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(display_, window, &name) && name != nullptr) {
      result = name;
      XFree(name);
    }
    return result;
  }

  std::optional<RgbImage> grab(Window window) {
    auto pixels = mode13::testing::grabWindow(display_, window);
    if (!pixels) return std::nullopt;
    return RgbImage{pixels->width, pixels->height, std::move(pixels->rgb)};
  }

  // A key going down or up in the window, as the X server delivers a keyboard's.
  void sendKey(Window window, KeySym key, bool down) {
    mode13::testing::sendKeyTo(display_, window, key, down);
  }

  // The wave's Nth frame is the same whatever the clock: a headless run gives the references.
  std::map<int, RgbImage> referenceFrames(int count = kReferenceFrames) {
    std::vector<std::string> args = {MODE13_BINARY, "4",        "--output",
                                     "headless",    "--frames", std::to_string(count)};
    for (int frame = 1; frame <= count; ++frame) {
      args.push_back("--screenshot");
      args.push_back(std::to_string(frame) + ":" + framePath(frame).string());
    }
    std::map<int, RgbImage> frames;
    const pid_t pid = spawn(args, {}, folder_ / "headless.out", folder_ / "headless.err");
    EXPECT_EQ(pid > 0 ? waitForExit(pid, 60s) : std::nullopt, 0)
        << readFile(folder_ / "headless.err");
    for (int frame = 1; frame <= count; ++frame) {
      if (auto image = readPng(framePath(frame))) frames[frame] = std::move(*image);
    }
    EXPECT_EQ(frames.size(), static_cast<size_t>(count));
    return frames;
  }

  // The wave (or another effect) in a window at 2 frames a second, so that a frame stays up long
  // enough to grab.
  Window startWindow(const std::vector<std::string>& options, const std::string& effect = "4") {
    std::vector<std::string> args = {MODE13_BINARY, effect, "--output", "window",
                                     "--fps",       "2",    "--trace",  tracePath(),
                                     "--timeout",   "90",   "--scale",  "2"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<std::string> env = {"DISPLAY=" + displayName_, "SDL_VIDEODRIVER=x11"};
    if (wholeLeakStacks_) env.push_back(leakCheckForAWindow());
    programPid_ = spawn(args, env, folder_ / "window.out", folder_ / "window.err");
    if (programPid_ <= 0) return 0;
    const Window window = findWindow(20s);
    EXPECT_NE(window, 0u) << "no window appeared; stderr: " << readFile(folder_ / "window.err");
    return window;
  }

  // Grabs until three different frames were seen. Every picture shown must be one of the frames
  // (identify returns its number, or 0); a grab that is not is saved for a look.
  std::set<int> watchFrames(Window window, const std::function<int(const RgbImage&)>& identify) {
    std::set<int> seen;
    const auto deadline = Clock::now() + 30s;
    int grabs = 0;
    while (seen.size() < 3 && Clock::now() < deadline) {
      std::this_thread::sleep_for(230ms);
      const auto shot = grab(window);
      // Until it is mapped, a window that has just appeared cannot be grabbed.
      if (!shot && seen.empty()) continue;
      if (!shot) {
        ADD_FAILURE() << "cannot grab the window";
        break;
      }
      if (allBlack(*shot)) continue;  // before the first frame
      const int frame = identify(*shot);
      if (frame == 0) {
        const fs::path saved = folder_ / ("grab" + std::to_string(++grabs) + ".png");
        writePng(saved, *shot);
        ADD_FAILURE() << "the window shows no frame of the headless run; see " << saved;
        break;
      }
      seen.insert(frame);
    }
    EXPECT_GE(seen.size(), 3u) << "the window did not follow the frames";
    return seen;
  }

  // What a window manager sends when the user closes the window.
  void closeWindow(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  fs::path framePath(int frame) const {
    return folder_ / ("frame" + std::to_string(frame) + ".png");
  }
  std::string tracePath() const { return (folder_ / "window.trace").string(); }

  fs::path folder_;
  std::string displayName_;
  Display* display_ = nullptr;
  XvfbServer xvfb_;
  pid_t programPid_ = -1;
  bool wholeLeakStacks_ = true;  // see leakCheckForAWindow
};

}  // namespace
}  // namespace mode13::host
