// The launcher's start as a user meets it: `mode13 --version` and a headless run of one frame,
// each from the spawn to its end (goal: 10 ms or less), with the shared objects loaded at start;
// and a window's time from the spawn to its first picture on a virtual X server (Xvfb, skipped
// where there is none). On a shared machine take the least of the repetitions.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include "launched.h"
#include "support/xvfb_server.h"

namespace mode13 {
namespace {

using Clock = std::chrono::steady_clock;

// The shared objects that the dynamic loader brings in at start, the loader and the vDSO among
// them (the list that ldd prints).
int librariesAtStart() {
  const std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 ") + MODE13_LAUNCHER;
  FILE* listing = ::popen(command.c_str(), "r");
  if (listing == nullptr) return -1;
  int lines = 0;
  for (int c = std::fgetc(listing); c != EOF; c = std::fgetc(listing)) lines += c == '\n';
  return ::pclose(listing) == 0 ? lines : -1;
}

void launcherStart(benchmark::State& state, const std::vector<std::string>& args) {
  if (bench::timeRuns(state, args)) state.counters["libraries"] = librariesAtStart();
}

double least(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void startRepetitions(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseManualTime()
      ->Iterations(20)
      ->Repetitions(5)
      ->ComputeStatistics("least", least)
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(launcherStart, version, std::vector<std::string>{MODE13_LAUNCHER, "--version"})
    ->Apply(startRepetitions);
BENCHMARK_CAPTURE(launcherStart, headlessFrame,
                  std::vector<std::string>{MODE13_LAUNCHER, "--output", "headless", "--frames",
                                           "1"})
    ->Apply(startRepetitions);

std::string onPath(const std::string& name) {
  std::stringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// A mapped top-level window whose middle shows anything but black: the program's first picture
// (the tunnel fills the whole picture from its first frame).
bool pictureShown(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return false;
  }
  bool shown = false;
  for (unsigned i = 0; i < count && !shown; ++i) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, children[i], &attributes) ||
        attributes.map_state != IsViewable || attributes.width < 64 || attributes.height < 64) {
      continue;
    }
    XImage* image = XGetImage(display, children[i], attributes.width / 2 - 32,
                              attributes.height / 2 - 32, 64, 64, AllPlanes, ZPixmap);
    if (image == nullptr) continue;
    for (int y = 0; y < 64 && !shown; ++y) {
      for (int x = 0; x < 64 && !shown; ++x) shown = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    }
    XDestroyImage(image);
  }
  if (children != nullptr) XFree(children);
  return shown;
}

// A window that went away between two requests is no error of the benchmark's.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The window from the spawn to its first picture, polled every millisecond; the run is then
// ended with SIGTERM, as a user's close would end it.
void windowFirstPicture(benchmark::State& state) {
  const std::string xvfb = onPath("Xvfb");
  if (xvfb.empty()) {
    state.SkipWithError("no Xvfb");
    return;
  }
  testing::XvfbServer server = testing::startXvfb(xvfb, "1280x1024x24");
  Display* display =
      server.displayName.empty() ? nullptr : XOpenDisplay(server.displayName.c_str());
  if (display == nullptr) {
    state.SkipWithError("Xvfb did not start");
    testing::stopXvfb(server);
    return;
  }
  XSetErrorHandler(ignoreXError);
  const std::vector<std::string> args = {MODE13_LAUNCHER, "2", "--output", "window", "--seed", "1"};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const pid_t child = bench::spawnQuietly(args, {"DISPLAY=" + server.displayName});
    bool shown = false;
    while (!shown && Clock::now() - start < std::chrono::seconds(20)) {
      shown = pictureShown(display);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    if (child > 0) ::kill(child, SIGTERM);
    bench::waitForRun(child, start);
    if (!shown) {
      state.SkipWithError("the window showed no picture within 20 s");
      break;
    }
    state.SetIterationTime(elapsed.count());
    // The next run starts on an empty screen.
    while (pictureShown(display)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  XCloseDisplay(display);
  testing::stopXvfb(server);
}
BENCHMARK(windowFirstPicture)
    ->UseManualTime()
    ->Iterations(10)
    ->Repetitions(3)
    ->ComputeStatistics("least", least)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mode13
