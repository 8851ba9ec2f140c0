// The looks' cost per picture: the CPU reference at the video recordings' sizes, and the window's
// OpenGL drawing per refresh (upload, draw, swap) at a window's size. The window's benchmarks need
// a display (DISPLAY=:N, for instance Xvfb, where Mesa draws on the CPU with llvmpipe):
//   Xvfb :9 -screen 0 1600x1280x24 & DISPLAY=:9 build-test/bench/look/look_bench
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "host/look/crt.h"
#include "host/window/renderer.h"

namespace mode13::host {
namespace {

// A busy picture: every pixel differs from its neighbours, colours across the whole palette.
std::unique_ptr<VideoPicture> busyPicture() {
  auto picture = std::make_unique<VideoPicture>();
  picture->mode = 0x13;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      picture->pixels[y * 320 + x] = static_cast<uint8_t>((x * x + y * 7 + x * y) >> 2);
    }
  }
  for (size_t i = 0; i < picture->dac.size(); ++i) {
    picture->dac[i] = static_cast<uint8_t>((i * 37) % 64);
  }
  return picture;
}

// The CPU reference at width x (width * 5 / 8): the video recordings' 320 x 200 times a scale.
void BM_CrtOnCpu(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 5 / 8;
  const auto picture = busyPicture();
  CrtRenderer renderer;
  prepareCrt(renderer, width, height);
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  for (auto _ : state) {
    drawCrt(renderer, picture->pixels.data(), picture->dac.data(), PixelLayout{}, out.data(),
            static_cast<size_t>(width));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_CrtOnCpu)->Arg(1280)->Arg(1920)->Unit(benchmark::kMillisecond);

// The process's processor time so far, every thread's (llvmpipe draws on several), in seconds.
double processSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One refresh of the window in the look at a 4:3 size of this width: a new picture uploaded,
// drawn and swapped, and waited for (glFinish would wait no longer: the swap hands the picture
// to the X server).
void windowRefreshes(benchmark::State& state, Look look) {
  const int width = static_cast<int>(state.range(0));
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  {
    WindowOptions options;
    options.scale = width / 320;
    Window w;
    std::string why;
    if (!openWindow(options, w, &why) || !useOpenGl(w, &why)) {
      state.SkipWithError(why.c_str());
    } else {
      SDL_GL_SetSwapInterval(0);  // a display's refresh would be timed, not the drawing
      auto picture = busyPicture();
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
      }
      state.SetLabel(w.gl->description);
      const double before = processSeconds();
      for (auto _ : state) {
        picture->pixels[0] = static_cast<uint8_t>(picture->pixels[0] + 1);
        uploadPicture(w, *picture);
        drawPicture(w, look, Scaling::sharp, true);
      }
      // Processor time of every thread per refresh: steadier than the wall's on a busy machine.
      state.counters["cpu_ms_all_threads"] = benchmark::Counter(
          (processSeconds() - before) * 1e3 / static_cast<double>(state.iterations()));
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_WindowCrt(benchmark::State& state) {
  windowRefreshes(state, Look::crt);
}
BENCHMARK(BM_WindowCrt)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WindowSharpThroughOpenGl(benchmark::State& state) {
  windowRefreshes(state, Look::sharp);
}
BENCHMARK(BM_WindowSharpThroughOpenGl)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace mode13::host
