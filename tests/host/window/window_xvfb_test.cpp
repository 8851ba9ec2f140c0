// The real program in a window on a virtual X server: the window shows the headless picture of the
// same frame, and keys pressed in the window reach the program, which then leaves through its own
// path with the exit text.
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
#include "support/files.h"
#include "support/xvfb_server.h"

extern char** environ;

namespace mode13::host {
namespace {

using mode13::testing::findOnPath;
using mode13::testing::readFile;
using mode13::testing::startXvfb;
using mode13::testing::stopXvfb;
using mode13::testing::XvfbServer;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kReferenceFrames = 40;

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

// The 640x480 window of integer scaling at scale 2 holds the picture at 2x from row 40, black
// bars above and below. Returns the 320x200 picture, or nothing when the window shows otherwise.
std::optional<RgbImage> pictureInWindow(const RgbImage& window) {
  if (window.width != 640 || window.height != 480) return std::nullopt;
  RgbImage picture;
  picture.width = 320;
  picture.height = 200;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inPicture = y >= 40 && y < 440;
      const uint32_t expected = inPicture ? window.at(x & ~1, 40 + ((y - 40) & ~1)) : 0;
      if (window.at(x, y) != expected) return std::nullopt;  // bars black, 2x2 blocks whole
    }
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t colour = window.at(2 * x, 40 + 2 * y);
      picture.rgb.push_back(static_cast<uint8_t>(colour >> 16));
      picture.rgb.push_back(static_cast<uint8_t>(colour >> 8));
      picture.rgb.push_back(static_cast<uint8_t>(colour));
    }
  }
  return picture;
}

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

  // Polls until the condition holds; false when it did not within the limit.
  // Generous: a window's start and its first frames take seconds under the sanitizers (the leak
  // check's slow unwinding) while the other tests load the machine.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = 40s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  std::optional<RgbImage> grab(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    RgbImage result;
    result.width = attributes.width;
    result.height = attributes.height;
    result.rgb.reserve(static_cast<size_t>(result.width) * result.height * 3);
    for (int y = 0; y < result.height; ++y) {
      for (int x = 0; x < result.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        result.rgb.push_back(static_cast<uint8_t>(pixel >> 16));
        result.rgb.push_back(static_cast<uint8_t>(pixel >> 8));
        result.rgb.push_back(static_cast<uint8_t>(pixel));
      }
    }
    XDestroyImage(image);
    return result;
  }

  // A key going down or up in the window, as the X server delivers a keyboard's.
  void sendKey(Window window, KeySym key, bool down) {
    XKeyEvent event{};
    event.type = down ? KeyPress : KeyRelease;
    event.display = display_;
    event.window = window;
    event.root = DefaultRootWindow(display_);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display_, key);
    XSendEvent(display_, window, True, down ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&event));
    XFlush(display_);
  }

  // The wave's Nth frame is the same whatever the clock: a headless run gives the references.
  std::map<int, RgbImage> referenceFrames() {
    std::vector<std::string> args = {MODE13_BINARY, "4",        "--output",
                                     "headless",    "--frames", std::to_string(kReferenceFrames)};
    for (int frame = 1; frame <= kReferenceFrames; ++frame) {
      args.push_back("--screenshot");
      args.push_back(std::to_string(frame) + ":" + framePath(frame).string());
    }
    std::map<int, RgbImage> frames;
    const pid_t pid = spawn(args, {}, folder_ / "headless.out", folder_ / "headless.err");
    EXPECT_EQ(pid > 0 ? waitForExit(pid, 60s) : std::nullopt, 0)
        << readFile(folder_ / "headless.err");
    for (int frame = 1; frame <= kReferenceFrames; ++frame) {
      if (auto image = readPng(framePath(frame))) frames[frame] = std::move(*image);
    }
    EXPECT_EQ(frames.size(), static_cast<size_t>(kReferenceFrames));
    return frames;
  }

  // The wave in a window at 2 frames a second, so that a frame stays up long enough to grab.
  Window startWindow(const std::vector<std::string>& options) {
    std::vector<std::string> args = {MODE13_BINARY, "4",  "--output", "window",
                                     "--fps",       "2",  "--trace",  tracePath(),
                                     "--timeout",   "90", "--scale",  "2"};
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

// Integer scaling at scale 2: the 640x480 window holds each pixel as a 2x2 block, exactly the
// headless picture's colour.
TEST_F(WindowUnderXvfb, ShowsTheHeadlessPictureOfTheSameFrameAndTakesKeys) {
  const std::map<int, RgbImage> frames = referenceFrames();
  ASSERT_FALSE(HasFailure());
  const Window window = startWindow({"--scaling", "integer"});
  ASSERT_NE(window, 0u);
  const std::set<int> seen = watchFrames(window, [&](const RgbImage& shot) {
    const auto picture = pictureInWindow(shot);
    for (const auto& [number, image] : frames) {
      if (picture && image == *picture) return number;
    }
    return 0;
  });
  ASSERT_FALSE(HasFailure());

  // The window's hotkeys: Alt+Enter twice (fullscreen and back) with Alt let go first, then F12,
  // which writes the picture on the screen into the current folder. Only Alt reaches the program.
  for (int toggle = 0; toggle < 2; ++toggle) {
    sendKey(window, XK_Alt_L, true);
    sendKey(window, XK_Return, true);
    sendKey(window, XK_Alt_L, false);
    sendKey(window, XK_Return, false);
    std::this_thread::sleep_for(300ms);
  }
  sendKey(window, XK_F12, true);
  sendKey(window, XK_F12, false);
  std::this_thread::sleep_for(700ms);

  // At 2 frames a second the program looks at the keys about twice a second, so each is held
  // for longer than that. Space moves on from the wave; Esc goes down before Space comes up, so
  // whatever effect comes next starts with Esc held and quits at once.
  sendKey(window, XK_space, true);
  std::this_thread::sleep_for(1500ms);
  sendKey(window, XK_Escape, true);
  std::this_thread::sleep_for(200ms);
  sendKey(window, XK_space, false);
  const auto status = waitForExit(programPid_, 30s);
  sendKey(window, XK_Escape, false);
  ASSERT_TRUE(status.has_value()) << "the program did not end after Space and Esc";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
  const std::string text = readFile(folder_ / "window.out");
  EXPECT_NE(text.find("1:CubΣ   2:TünnΣl\n3:SphΣrΣ 4:WåvΣ"), std::string::npos) << text;

  const std::string events = readFile(tracePath());
  EXPECT_NE(events.find(" key 39\n"), std::string::npos) << "Space did not reach port 60h";
  EXPECT_NE(events.find(" key B9\n"), std::string::npos) << "Space's release did not arrive";
  EXPECT_NE(events.find(" key 01\n"), std::string::npos) << "Esc did not reach port 60h";
  for (int frame : seen) {
    EXPECT_NE(events.find(" frame " + std::to_string(frame) + " "), std::string::npos) << frame;
  }
  EXPECT_NE(events.find(" key 38\n"), std::string::npos) << "Alt is the program's";
  for (const char* hotkey :
       {" key 1C\n", " key 9C\n", " key 57\n", " key D7\n", " key 58\n", " key D8\n"}) {
    EXPECT_EQ(events.find(hotkey), std::string::npos) << "a hotkey reached port 60h:" << hotkey;
  }

  std::vector<fs::path> screenshots;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mode13-", 0) == 0 && entry.path().extension() == ".png") {
      screenshots.push_back(entry.path());
    }
  }
  ASSERT_EQ(screenshots.size(), 1u) << "F12 wrote no screenshot, or more than one";
  const auto shot = readPng(screenshots[0]);
  ASSERT_TRUE(shot.has_value());
  bool isAFrame = false;
  for (const auto& [number, image] : frames) isAFrame = isAFrame || image == *shot;
  EXPECT_TRUE(isAFrame) << "the screenshot is not a frame of the headless run";
}

// Sharp scaling, the default, fills the 4:3 window: the frame enlarged 2x and smoothed from 400
// to 480 rows. Closing the window ends the program through its own path.
TEST_F(WindowUnderXvfb, SharpScalingShowsTheFrameSmoothedToFourByThree) {
  std::map<int, std::vector<uint32_t>> expected;
  for (const auto& [number, image] : referenceFrames()) {
    std::vector<uint32_t> colours;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) colours.push_back(0xFF000000u | image.at(x, y));
    }
    expected[number] = sharpOracle(colours, 640, 480);
  }
  ASSERT_FALSE(HasFailure());
  const Window window = startWindow({});
  ASSERT_NE(window, 0u);
  watchFrames(window, [&](const RgbImage& shot) {
    if (shot.width != 640 || shot.height != 480) return 0;
    std::vector<uint32_t> shown;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) shown.push_back(0xFF000000u | shot.at(x, y));
    }
    for (const auto& [number, picture] : expected) {
      if (largestChannelDifference(shown, 640, picture, 640) <= kSharpTolerance) return number;
    }
    return 0;
  });
  ASSERT_FALSE(HasFailure());

  closeWindow(window);
  const auto status = waitForExit(programPid_, 30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
  EXPECT_NE(readFile(folder_ / "window.out").find("4:WåvΣ"), std::string::npos);
  // The close reached the program as Esc held down.
  EXPECT_NE(readFile(tracePath()).find(" key 01\n"), std::string::npos);
}

// The display going away mid-run, whether the window's connection is cut from outside (as xkill
// does) or the X server itself ends: the program leaves through its own path as for a closed
// window, the exit text is printed, and the status says that the display was lost.
TEST_F(WindowUnderXvfb, LosingTheDisplayEndsTheProgramThroughItsOwnPath) {
  // The process ends with _Exit once its display is gone, so no leak check runs: the slow
  // unwinding that whole leak stacks need would only slow the window's start.
  wholeLeakStacks_ = false;
  for (const bool serverEnds : {false, true}) {
    SCOPED_TRACE(serverEnds ? "the X server ends" : "the window's client is killed");
    const Window window = startWindow({});
    ASSERT_NE(window, 0u);
    // The window watches for a lost display once it draws: before that (a slow renderer start
    // under the sanitizers) a loss is a failure to open the window, not this case.
    const auto drawnBy = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const std::optional<RgbImage> shot = grab(window);
      if (shot && !allBlack(*shot)) break;
      ASSERT_LT(std::chrono::steady_clock::now(), drawnBy) << "the window never drew a picture";
      std::this_thread::sleep_for(20ms);
    }
    if (serverEnds) {
      XCloseDisplay(display_);  // the test's own connection, before the server takes it along
      display_ = nullptr;
      stopXvfb(xvfb_, SIGKILL);
    } else {
      XKillClient(display_, window);
      XSync(display_, False);
    }
    const auto status = waitForExit(programPid_, 30s);
    ASSERT_TRUE(status.has_value()) << "the program did not end when its display was lost";
    EXPECT_EQ(*status, 5) << readFile(folder_ / "window.err");
    EXPECT_NE(readFile(folder_ / "window.out").find("4:WåvΣ\n"), std::string::npos);
    EXPECT_EQ(readFile(folder_ / "window.err"),
              "mode13: the display was lost; the program was ended as for a closed window\n");
    const std::string events = readFile(tracePath());
    EXPECT_NE(events.find(" key 01\n"), std::string::npos) << "Esc was not held";
    EXPECT_EQ(events.substr(events.rfind(' ', events.size() - 4)), " exit 0\n");
  }
}

// Pause and P stop the machine where it is: the picture stays and the title says so, and "."
// goes on by exactly one presented frame. None of these keys reaches the program, and the real
// clock stood still through every pause.
TEST_F(WindowUnderXvfb, PauseStandsStillAndStepGoesOnByOneFrame) {
  const std::map<int, RgbImage> frames = referenceFrames();
  ASSERT_FALSE(HasFailure());
  const Window window = startWindow({"--scaling", "integer", "--fps", "10", "--start-paused"});
  ASSERT_NE(window, 0u);
  const auto shown = [&]() -> std::optional<RgbImage> {
    const auto shot = grab(window);
    return shot ? pictureInWindow(*shot) : std::nullopt;
  };
  const auto showsFrame = [&](int frame) {
    const auto picture = shown();
    return picture && *picture == frames.at(frame);
  };
  const auto tap = [&](KeySym key) {
    sendKey(window, key, true);
    sendKey(window, key, false);
  };

  EXPECT_TRUE(eventually([&] { return title(window) == "mode13 (paused)" && showsFrame(1); }))
      << "--start-paused did not stand still at the first frame";
  std::this_thread::sleep_for(600ms);  // six frames' time at 10 a second
  EXPECT_TRUE(showsFrame(1));
  for (const int next : {2, 3}) {
    tap(XK_period);
    EXPECT_TRUE(eventually([&] { return showsFrame(next); })) << "no step to frame " << next;
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(showsFrame(next)) << "a step went on past frame " << next;
    EXPECT_EQ(title(window), "mode13 (paused)");
  }
  ASSERT_FALSE(HasFailure());

  tap(XK_p);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13" && !showsFrame(3); }))
      << "P did not let the machine run on";
  tap(XK_Pause);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13 (paused)"; }));
  std::this_thread::sleep_for(200ms);
  const auto stood = shown();
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(stood && shown() == stood) << "the picture moved while paused";
  tap(XK_Pause);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13"; }));

  sendKey(window, XK_Escape, true);
  const auto status = waitForExit(programPid_, 30s);
  sendKey(window, XK_Escape, false);
  ASSERT_TRUE(status.has_value()) << "the program did not end after Esc";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");

  // The trace: the frames around each pause, and the clock standing still from each pause to
  // the step or resume that ended it.
  std::istringstream lines(readFile(tracePath()));
  std::vector<std::string> controls;
  std::string pausedAt;
  for (std::string line; std::getline(lines, line);) {
    const std::string time = line.substr(0, line.find(' '));
    const std::string event = line.substr(line.find(' ') + 1);
    if (event.rfind("key ", 0) == 0) {
      for (const char* hotkey : {"19", "99", "34", "B4", "E1"}) {
        EXPECT_NE(event, std::string("key ") + hotkey) << "a pause or step key reached port 60h";
      }
    }
    if (event == "pause") pausedAt = time;
    if (event == "step" || event == "resume") {
      EXPECT_EQ(time, pausedAt) << "the clock went on while paused";
    }
    const std::string frame = event.substr(0, event.rfind(' '));
    if (event == "pause" || event == "step" || event == "resume") controls.push_back(event);
    if (frame == "frame 1" || frame == "frame 2" || frame == "frame 3") controls.push_back(frame);
  }
  EXPECT_EQ(controls,
            (std::vector<std::string>{"frame 1", "pause", "step", "frame 2", "pause", "step",
                                      "frame 3", "pause", "resume", "pause", "resume"}));
}

// F10 starts and stops a recording into the current folder, the title says so, and the key never
// reaches the program; closing the window while recording finishes the file. Every recorded frame
// is a frame of the headless run, pixel for pixel (lossless FFV1, enlarged 4 x 4).
TEST_F(WindowUnderXvfb, F10RecordsWhatTheWindowShows) {
  const std::map<int, RgbImage> frames = referenceFrames();
  ASSERT_FALSE(HasFailure());
  const Window window = startWindow({"--scaling", "integer", "--record-format", "mkv"});
  ASSERT_NE(window, 0u);
  const auto waitForTitle = [&](bool recording) {
    return eventually([&] {
      return (title(window).find(" - recording mode13-") != std::string::npos) == recording;
    });
  };
  const auto pressF10 = [&] {
    sendKey(window, XK_F10, true);
    sendKey(window, XK_F10, false);
  };

  pressF10();
  ASSERT_TRUE(waitForTitle(true)) << "the title does not say it records: " << title(window);
  std::this_thread::sleep_for(2500ms);  // five frames at 2 a second
  pressF10();
  ASSERT_TRUE(waitForTitle(false)) << title(window);
  EXPECT_EQ(title(window), "mode13");
  pressF10();
  ASSERT_TRUE(waitForTitle(true));
  std::this_thread::sleep_for(1500ms);
  closeWindow(window);
  const auto status = waitForExit(programPid_, 30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");
  EXPECT_EQ(readFile(tracePath()).find(" key 44\n"), std::string::npos) << "F10 reached port 60h";
  EXPECT_EQ(readFile(tracePath()).find(" key C4\n"), std::string::npos) << "F10 reached port 60h";

  std::vector<fs::path> recordings;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mode13-", 0) == 0 && entry.path().extension() == ".mkv") {
      recordings.push_back(entry.path());
      EXPECT_NE(readFile(folder_ / "window.err").find("mode13: recorded " + name),
                std::string::npos)
          << readFile(folder_ / "window.err");
    }
  }
  ASSERT_EQ(recordings.size(), 2u) << readFile(folder_ / "window.err");
  for (const fs::path& recording : recordings) {
    SCOPED_TRACE(recording.filename().string());
    int previous = 0;
    size_t unknown = 0;
    std::string error;
    const auto video =
        testing::decodeVideo(recording.string(), &error, [&](const testing::VideoFrame& frame) {
          int found = 0;
          for (const auto& [number, image] : frames) {
            testing::RgbPicture picture{image.width, image.height, image.rgb};
            if (number > previous && frame.picture == testing::enlarged(picture, 4)) {
              found = number;
              break;
            }
          }
          if (found == 0) ++unknown;
          previous = std::max(previous, found);
        });
    ASSERT_TRUE(video.has_value()) << error;
    EXPECT_GE(video->pts.size(), 2u);
    EXPECT_EQ(unknown, 0u) << "recorded frames that are no frame of the headless run, in order";
    // At 2 frames a second each frame lasts half a second, the last until the recording stopped.
    EXPECT_NEAR(video->durationSeconds, 0.5 * static_cast<double>(video->pts.size()), 0.6);
  }
}

// A run played in the window under the machine clock and kept with --save-keys: an arrow held
// in the tunnel across steps, Space on to the balls while paused, pause and step, then running
// on to the end. Run again headless from the log with the same options, it gives the same trace,
// byte for byte. A step back under the real clock says in the title why it cannot.
TEST_F(WindowUnderXvfb, ALiveRunKeptInItsInputLogRunsAgainHeadlessToTheSameTrace) {
  const std::string log = (folder_ / "keys.log").string();
  const std::vector<std::string> same = {"2",  "--clock",        "machine",  "--seed",
                                         "77", "--start-paused", "--frames", "300"};
  std::vector<std::string> args = {MODE13_BINARY, "--output",  "window",      "--scale", "1",
                                   "--trace",     tracePath(), "--save-keys", log};
  args.insert(args.end(), same.begin(), same.end());
  programPid_ =
      spawn(args, {"DISPLAY=" + displayName_, "SDL_VIDEODRIVER=x11", leakCheckForAWindow()},
            folder_ / "window.out", folder_ / "window.err");
  const Window window = findWindow(20s);
  ASSERT_NE(window, 0u) << readFile(folder_ / "window.err");
  ASSERT_TRUE(eventually([&] { return title(window) == "mode13 (paused)"; }));
  const auto tap = [&](KeySym key) {
    sendKey(window, key, true);
    sendKey(window, key, false);
    std::this_thread::sleep_for(150ms);
  };
  tap(XK_period);
  sendKey(window, XK_Right, true);
  for (int i = 0; i < 3; ++i) tap(XK_period);
  sendKey(window, XK_Right, false);
  tap(XK_period);
  sendKey(window, XK_space, true);
  tap(XK_period);  // the tunnel ends; the shell waits for Space to be up
  sendKey(window, XK_space, false);
  std::this_thread::sleep_for(300ms);
  // What came so far is on disk while the run goes on.
  EXPECT_NE(readFile(log).find(":+right\n"), std::string::npos) << readFile(log);
  tap(XK_p);
  const auto status = waitForExit(programPid_, 60s);
  ASSERT_TRUE(status.has_value()) << "the run did not end after its frames";
  EXPECT_EQ(*status, 0) << readFile(folder_ / "window.err");

  const std::string logText = readFile(log);
  for (const char* event :
       {":+right\n", ":-right\n", ":+space\n", ":-space\n", ":step\n", ":pause\n"}) {
    EXPECT_NE(logText.find(event), std::string::npos) << event << " is not in\n" << logText;
  }
  const std::string replayTrace = (folder_ / "replay.trace").string();
  std::vector<std::string> replay = {MODE13_BINARY, "--output", "headless", "--keys",
                                     "@" + log,     "--trace",  replayTrace};
  replay.insert(replay.end(), same.begin(), same.end());
  const pid_t pid = spawn(replay, {}, folder_ / "replay.out", folder_ / "replay.err");
  EXPECT_EQ(waitForExit(pid, 60s), 0) << readFile(folder_ / "replay.err");
  const std::string live = readFile(tracePath());
  EXPECT_NE(live.find(" key 4D\n"), std::string::npos);
  EXPECT_NE(live.find(" frame 300 "), std::string::npos);
  EXPECT_TRUE(live == readFile(replayTrace)) << "the replay's trace differs from the window's";
}

// , steps back by running the run again: the window shows the frame before, paused, and . steps
// on into the same frames. Under the real clock, , says in the title why it cannot.
TEST_F(WindowUnderXvfb, StepBackShowsTheFrameBeforeAndStepsOnIntoTheSameFrames) {
  const std::map<int, RgbImage> frames = referenceFrames();
  ASSERT_FALSE(HasFailure());
  const Window window =
      startWindow({"--scaling", "integer", "--fps", "10", "--start-paused", "--clock", "machine"});
  ASSERT_NE(window, 0u);
  const auto showsFrame = [&](int frame) {
    const auto shot = grab(window);
    const auto picture = shot ? pictureInWindow(*shot) : std::nullopt;
    return picture && *picture == frames.at(frame);
  };
  const auto tap = [&](KeySym key) {
    sendKey(window, key, true);
    sendKey(window, key, false);
  };
  ASSERT_TRUE(eventually([&] { return title(window) == "mode13 (paused)" && showsFrame(1); }));
  for (const auto& [key, frame] : std::vector<std::pair<KeySym, int>>{{XK_period, 2},
                                                                      {XK_period, 3},
                                                                      {XK_period, 4},
                                                                      {XK_comma, 3},
                                                                      {XK_comma, 2},
                                                                      {XK_period, 3},
                                                                      {XK_period, 4},
                                                                      {XK_period, 5}}) {
    tap(key);
    EXPECT_TRUE(eventually([&] { return showsFrame(frame); }))
        << (key == XK_comma ? ", " : ". ") << "did not lead to frame " << frame;
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(showsFrame(frame)) << "the picture moved on from frame " << frame;
    EXPECT_EQ(title(window), "mode13 (paused)");
  }
  closeWindow(window);
  EXPECT_EQ(waitForExit(programPid_, 30s), 0) << readFile(folder_ / "window.err");
}

TEST_F(WindowUnderXvfb, StepBackUnderTheRealClockSaysWhyInTheTitle) {
  const Window window = startWindow({"--clock", "real"});
  ASSERT_NE(window, 0u);
  sendKey(window, XK_comma, true);
  sendKey(window, XK_comma, false);
  EXPECT_TRUE(eventually([&] {
    return title(window).find("--clock machine") != std::string::npos;
  })) << title(window);
  closeWindow(window);
  EXPECT_EQ(waitForExit(programPid_, 30s), 0) << readFile(folder_ / "window.err");
}

}  // namespace

// The disk fills during F10's recording: the title says that it failed and why, and the run ends
// with status 4, as with a --record file.
TEST_F(WindowUnderXvfb, F10WhenTheDiskFillsSaysSoAndEndsWithStatusFour) {
  // The program inherits a file size limit that an FFV1 frame or two exceed.
  rlimit unlimited{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  const rlimit small{256 * 1024, unlimited.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Window window = startWindow({"--record-format", "mkv"});
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  ASSERT_NE(window, 0u);
  sendKey(window, XK_F10, true);
  sendKey(window, XK_F10, false);
  ASSERT_TRUE(eventually([&] {
    return title(window).find(" - recording failed: ") != std::string::npos;
  })) << title(window);
  EXPECT_NE(title(window).find("File too large"), std::string::npos) << title(window);
  closeWindow(window);
  const auto status = waitForExit(programPid_, 30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end when its window was closed";
  EXPECT_EQ(*status, 4) << readFile(folder_ / "window.err");
  EXPECT_NE(readFile(folder_ / "window.err").find("mode13: recording failed: cannot write '"),
            std::string::npos)
      << readFile(folder_ / "window.err");
}

}  // namespace mode13::host
