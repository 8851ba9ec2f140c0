// The display path: one 320x200 picture through the DAC into the window texture's pixels.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/window/picture_convert.h"

namespace mode13::host {
namespace {

std::unique_ptr<VideoPicture> wavelikePicture() {
  auto picture = std::make_unique<VideoPicture>();
  picture->mode = 0x13;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      picture->pixels[y * 320 + x] = static_cast<uint8_t>((x * x + y * 7) >> 3);
    }
  }
  for (size_t i = 0; i < picture->dac.size(); ++i) picture->dac[i] = static_cast<uint8_t>(i % 64);
  return picture;
}

// A steady palette: the lookup stays, only the 64000 pixels are converted.
void BM_ConvertPicture(benchmark::State& state) {
  const auto picture = wavelikePicture();
  std::vector<uint32_t> texture(320 * 200);
  PictureConverter converter;
  for (auto _ : state) {
    convertPicture(converter, *picture, texture.data(), 320);
    benchmark::DoNotOptimize(texture.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_ConvertPicture);

// The wave cycles its colours, so its DAC changes every frame: lookup rebuilt, then converted.
void BM_ConvertPictureWithNewPalette(benchmark::State& state) {
  auto picture = wavelikePicture();
  std::vector<uint32_t> texture(320 * 200);
  PictureConverter converter;
  uint8_t shift = 0;
  for (auto _ : state) {
    picture->dac[0] = static_cast<uint8_t>(++shift & 63);
    convertPicture(converter, *picture, texture.data(), 320);
    benchmark::DoNotOptimize(texture.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_ConvertPictureWithNewPalette);

// As the window does it: lock SDL's streaming texture, convert into it, unlock (software
// renderer on SDL's dummy video driver, so no display is needed).
void BM_UploadToStreamingTexture(benchmark::State& state) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                      SDL_TEXTUREACCESS_STREAMING, 320, 200)
                                  : nullptr;
  if (!texture) {
    state.SkipWithError(SDL_GetError());
  } else {
    auto picture = wavelikePicture();
    PictureConverter converter;
    uint8_t shift = 0;
    for (auto _ : state) {
      picture->dac[0] = static_cast<uint8_t>(++shift & 63);
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) {
        state.SkipWithError(SDL_GetError());
        break;
      }
      convertPicture(converter, *picture, static_cast<uint32_t*>(pixels),
                     static_cast<size_t>(pitch) / 4);
      SDL_UnlockTexture(texture);
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 64000);
  }
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
}
BENCHMARK(BM_UploadToStreamingTexture);

}  // namespace
}  // namespace mode13::host

namespace mode13::host {
namespace {

// Sharp scaling on the CPU (the path of a CPU renderer) to a 4:3 target of the given width.
void BM_ScaleSharpOnCpu(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = width * 3 / 4;
  const auto picture = wavelikePicture();
  std::vector<uint32_t> colours(320 * 200);
  PictureConverter converter;
  convertPicture(converter, *picture, colours.data(), 320);
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  SharpScaler scaler;
  prepareSharpScaler(scaler, width, height);
  for (auto _ : state) {
    scaleSharp(scaler, colours.data(), out.data(), static_cast<size_t>(width));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ScaleSharpOnCpu)->Arg(640)->Arg(1440);

}  // namespace
}  // namespace mode13::host
