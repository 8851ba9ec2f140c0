// The looks in a real window on a virtual X server: the CRT look drawn by the window's shader is
// the CPU reference's picture within 2/255 at two sizes, C turns between the looks live and the
// title names the one shown, and without OpenGL the window stays sharp and says so once.
#include "host/look/look_reference.h"
#include "host/window/window_under_xvfb.h"
#include "support/leak_check.h"

namespace mode13::host {
namespace {

constexpr int kStandingFrame = 30;
constexpr int kShaderTolerance = 2;  // per channel, of 255

RgbImage sharpReference(const RgbImage& frame, int width, int height) {
  std::vector<uint32_t> colours;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) colours.push_back(frame.at(x, y));
  }
  RgbImage image{width, height, {}};
  for (const uint32_t pixel : sharpOracle(colours, width, height)) {
    image.rgb.push_back(static_cast<uint8_t>(pixel >> 16));
    image.rgb.push_back(static_cast<uint8_t>(pixel >> 8));
    image.rgb.push_back(static_cast<uint8_t>(pixel));
  }
  return image;
}

// The largest difference of one channel; -1 when the sizes differ.
int largestDifference(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

class WindowLook : public WindowUnderXvfb {
 protected:
  // The tunnel in a window at this scale, standing still at kStandingFrame.
  Window startStanding(int scale, const std::vector<std::string>& options,
                       const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> args = {MODE13_BINARY, "2",
                                     "--seed",      "1",
                                     "--output",    "window",
                                     "--scale",     std::to_string(scale),
                                     "--keys",      "f" + std::to_string(kStandingFrame) + ":pause",
                                     "--trace",     tracePath(),
                                     "--timeout",   "90"};
    args.insert(args.end(), options.begin(), options.end());
    // Without the leak check under the address sanitizer: the whole stacks that the window's
    // suppressions need are unwound at every allocation, and llvmpipe's compiler allocates while
    // it holds the lock that unwinding takes (registering its code's frames), which deadlocks;
    // fast stacks end in the driver's module, unloaded before the report, with no name to
    // suppress. The sharp window's tests keep the check.
    std::vector<std::string> env = {"DISPLAY=" + displayName_, "SDL_VIDEODRIVER=x11",
                                    mode13::testing::withoutLeakCheck()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    programPid_ = spawn(args, env, folder_ / "window.out", folder_ / "window.err");
    if (programPid_ <= 0) return 0;
    const Window window = findWindow(20s);
    EXPECT_NE(window, 0u) << "no window appeared; stderr: " << readFile(folder_ / "window.err");
    return window;
  }

  // The headless run's picture of the frame the window stands at; its file.
  fs::path standingFrame(RgbImage* rgb) {
    const fs::path shot = folder_ / "standing.png";
    const std::vector<std::string> args = {MODE13_BINARY,  "2",
                                           "--seed",       "1",
                                           "--output",     "headless",
                                           "--frames",     "30",
                                           "--screenshot", "30:" + shot.string()};
    const pid_t pid = spawn(args, {}, folder_ / "headless.out", folder_ / "headless.err");
    EXPECT_EQ(pid > 0 ? waitForExit(pid, 60s) : std::nullopt, 0);
    if (auto image = readPng(shot)) *rgb = std::move(*image);
    return shot;
  }

  // Waits until the window shows a picture within `tolerance` of `want`; the last grab is saved
  // for a look when it never does.
  bool showsWithin(Window window, const RgbImage& want, int tolerance, const std::string& name) {
    std::optional<RgbImage> shot;
    int difference = -1;
    const bool shown = eventually(
        [&] {
          shot = grab(window);
          difference = shot ? largestDifference(*shot, want) : -1;
          return difference >= 0 && difference <= tolerance;
        },
        20s);
    if (!shown && shot) {
      writePng(folder_ / (name + "-window.png"), *shot);
      writePng(folder_ / (name + "-reference.png"), want);
    }
    EXPECT_TRUE(shown) << name << ": the window is " << difference << "/255 from the reference ("
                       << (shot ? std::to_string(shot->width) + "x" + std::to_string(shot->height)
                                : "no grab")
                       << "); see " << folder_;
    return shown;
  }

  void pressLookKey(Window window) {
    sendKey(window, XK_c, true);
    sendKey(window, XK_c, false);
  }
};

class WindowLookAtScale : public WindowLook, public ::testing::WithParamInterface<int> {};

// At 640 x 480 (1.2 device pixels a scanline: soft, no mask) and 1280 x 960 (2.4: scanlines and
// the mask), the shader's picture is the reference's; C turns to sharp (the sharp scaling's
// picture) and back, and the title follows.
TEST_P(WindowLookAtScale, TheShaderDrawsTheReferenceAndCTurnsBetweenTheLooks) {
  RgbImage frame;
  const fs::path shot = standingFrame(&frame);
  const int scale = GetParam();
  const int width = 320 * scale;
  const int height = 240 * scale;
  const auto reference = testing::crtReferenceOfScreenshot(shot.string(), width, height);
  ASSERT_TRUE(reference.has_value());
  const RgbImage crt{width, height, *reference};
  const RgbImage sharp = sharpReference(frame, width, height);
  const Window window = startStanding(scale, {"--look", "crt"});
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(eventually([&] { return title(window) == "mode13 (crt, paused)"; }, 30s))
      << title(window);
  showsWithin(window, crt, kShaderTolerance, "crt");

  pressLookKey(window);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13 (sharp, paused)"; }))
      << title(window);
  showsWithin(window, sharp, kSharpTolerance, "sharp");
  pressLookKey(window);
  EXPECT_TRUE(eventually([&] { return title(window) == "mode13 (crt, paused)"; })) << title(window);
  showsWithin(window, crt, kShaderTolerance, "crt-again");

  closeWindow(window);
  EXPECT_EQ(waitForExit(programPid_, 30s), 0) << readFile(folder_ / "window.err");
  const std::string events = readFile(tracePath());
  EXPECT_EQ(events.find(" key 2E"), std::string::npos) << "C reached the program";
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowLookAtScale, ::testing::Values(2, 4));

// Where OpenGL cannot be had (here its library cannot be loaded), --look crt leaves the window
// sharp: the title says why, once, and C changes nothing.
TEST_F(WindowLook, WithoutOpenGlTheWindowStaysSharpAndSaysSoOnce) {
  RgbImage frame;
  standingFrame(&frame);
  ASSERT_EQ(frame.width, 320);
  const Window window =
      startStanding(2, {"--look", "crt"}, {"SDL_OPENGL_LIBRARY=/nonexistent/libGL.so.1"});
  ASSERT_NE(window, 0u);
  const std::string refused =
      "mode13 (sharp, paused) - the crt look needs OpenGL (the window could not be made for "
      "OpenGL); the picture stays sharp";
  ASSERT_TRUE(eventually([&] { return title(window) == refused; }, 30s)) << title(window);
  showsWithin(window, sharpReference(frame, 640, 480), kSharpTolerance, "sharp");
  pressLookKey(window);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(title(window), refused);
  closeWindow(window);
  EXPECT_EQ(waitForExit(programPid_, 30s), 0);
  const std::string errors = readFile(folder_ / "window.err");
  const std::string line = "mode13: the crt look needs OpenGL";
  EXPECT_NE(errors.find(line), std::string::npos) << errors;
  EXPECT_EQ(errors.find(line), errors.rfind(line)) << "said more than once: " << errors;
}

}  // namespace
}  // namespace mode13::host
