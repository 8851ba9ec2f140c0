// The terminal picture: one frame averaged into cells, compared with what the terminal shows and
// written as escape sequences, over consecutive frames of the real effects; the same frames as
// kitty uploads and sixel images; and the bytes written per frame, the figure that decides whether
// a link keeps up at 70 frames a second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/terminal/cell_picture.h"
#include "host/terminal/kitty_picture.h"
#include "host/terminal/sixel_picture.h"
#include "shell/shell.h"

namespace mode13::host {
namespace {

constexpr uint64_t kFirstFrame = 200;  // well into the effect
constexpr uint64_t kFrames = 70;       // one second of it

// Consecutive pictures of an effect as a front end is shown them, under the machine clock.
const std::vector<VideoPicture>& effectFrames(char effect) {
  static std::vector<VideoPicture> frames[2];
  std::vector<VideoPicture>& cached = frames[effect == '1' ? 0 : 1];
  if (!cached.empty()) return cached;
  struct Recorder : FrontEnd {
    std::vector<VideoPicture>* frames = nullptr;
    uint64_t lastFrame = 0;
    void show(const VideoPicture& picture) override {
      if (picture.frameNumber >= kFirstFrame && picture.frameNumber != lastFrame &&
          frames->size() < kFrames) {
        frames->push_back(picture);
      }
      lastFrame = picture.frameNumber;
    }
    void collectInput(FrontEndInput&) override {}
  } recorder;
  recorder.frames = &cached;
  MachineOptions options;
  options.biosTicksAtStart = 1234;
  options.frontEnd = &recorder;
  Machine machine(options);
  machine.holdEscAfterFrame(kFirstFrame + kFrames);
  machine.run({mode13::resetProgramState, mode13::programMain}, {"mode13", std::string(1, effect)});
  return cached;
}

// Each iteration draws the next frame over the one before: averaging, palette, diff and bytes.
void drawFrames(benchmark::State& state) {
  const char effect = static_cast<char>(state.range(0));
  const TerminalSize size{static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
  const auto colours = state.range(3) != 0 ? TerminalColours::palette256 : TerminalColours::direct;
  const std::vector<VideoPicture>& frames = effectFrames(effect);
  if (frames.size() != kFrames) {
    state.SkipWithError("the effect did not present its frames");
    return;
  }
  CellPicture picture;
  resizeCellPicture(picture, size, colours);
  std::string out;
  renderCellPicture(picture, frames.back(), out);  // the screen as the first frame finds it
  size_t next = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    renderCellPicture(picture, frames[next], out);
    bytes += out.size();
    next = (next + 1) % frames.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.SetLabel(std::string(effect == '1' ? "cube" : "tunnel") + " " +
                 std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                 (colours == TerminalColours::direct ? " 24-bit" : " 256 colours"));
}
BENCHMARK(drawFrames)
    ->ArgNames({"effect", "columns", "rows", "palette"})
    ->Args({'2', 160, 50, 0})
    ->Args({'2', 80, 25, 0})
    ->Args({'1', 160, 50, 0})
    ->Args({'1', 80, 25, 0})
    ->Args({'2', 160, 50, 1})
    ->Args({'2', 80, 25, 1})
    ->Args({'1', 160, 50, 1})
    ->Args({'1', 80, 25, 1})
    ->Unit(benchmark::kMicrosecond);

// Each iteration writes the next frame in kitty graphics (indexed PNG) or sixel, laid out for a
// terminal of this many cells of this many pixels.
void drawPixelFrames(benchmark::State& state) {
  const char effect = static_cast<char>(state.range(0));
  const bool kitty = state.range(1) == 'k';
  const TerminalSize size{static_cast<int>(state.range(2)), static_cast<int>(state.range(3))};
  const CellPixels cell{static_cast<int>(state.range(4)), static_cast<int>(state.range(5))};
  const std::vector<VideoPicture>& frames = effectFrames(effect);
  if (frames.size() != kFrames) {
    state.SkipWithError("the effect did not present its frames");
    return;
  }
  KittyPicture kittyPicture;
  SixelPicture sixelPicture;
  resizeKittyPicture(kittyPicture, size, cell);
  resizeSixelPicture(sixelPicture, size, cell);
  std::string out;
  size_t next = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    if (kitty) {
      renderKittyPicture(kittyPicture, frames[next], out);
    } else {
      renderSixelPicture(sixelPicture, frames[next], out);
    }
    bytes += out.size();
    next = (next + 1) % frames.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.SetLabel(std::string(effect == '1' ? "cube" : "tunnel") + (kitty ? " kitty " : " sixel ") +
                 std::to_string(size.columns) + "x" + std::to_string(size.rows) + " cells of " +
                 std::to_string(cell.width) + "x" + std::to_string(cell.height) +
                 (kitty ? "" : " at " + std::to_string(sixelPicture.layout.scale) + "x"));
}
BENCHMARK(drawPixelFrames)
    ->ArgNames({"effect", "output", "columns", "rows", "cell_width", "cell_height"})
    ->ArgsProduct({{'2', '1'}, {'k', 's'}, {80}, {25}, {8, 10}, {16, 20}})
    ->ArgsProduct({{'2', '1'}, {'k', 's'}, {160}, {50}, {8, 10}, {16, 20}})
    ->Unit(benchmark::kMicrosecond);

// The two encodings kitty takes, compressed and in base64 commands: the choice of the upload.
void encodeKittyUpload(benchmark::State& state) {
  const bool png = state.range(0) != 0;
  const std::vector<VideoPicture>& frames = effectFrames('2');
  if (frames.size() != kFrames) {
    state.SkipWithError("the effect did not present its frames");
    return;
  }
  std::string data, out;
  size_t next = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    const VideoPicture& frame = frames[next];
    if (png) {
      encodeIndexedPng(frame.pixels.data(), frame.dac.data(), data);
      appendKittyChunks("a=T,f=100,i=1", data, out);
    } else {
      encodeZlibRgb(frame.pixels.data(), frame.dac.data(), data);
      appendKittyChunks("a=T,f=24,o=z,s=320,v=200,i=1", data, out);
    }
    bytes += out.size();
    next = (next + 1) % frames.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
  state.SetLabel(png ? "tunnel indexed PNG" : "tunnel zlib RGB");
}
BENCHMARK(encodeKittyUpload)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mode13::host
