// Animated GIF recordings (giflib): the screen descriptor and the loop first, then each frame as
// the smallest rectangle that changed (all of it after a palette change), with its own colour
// table when its palette is not the first frame's.
#include "host/record/gif_writer.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/record/frame_clock.h"
#include "host/record/gif_timing.h"

namespace mode13::host {
namespace {

// The global colour table follows the 13 bytes of signature and screen descriptor; it is
// written as a placeholder before the run and filled in from the first frame.
constexpr long kGlobalColourTableOffset = 13;
constexpr int kColours = 256;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The first and last column where two rows differ, or false when they are the same.
bool differingSpan(const uint8_t* row, const uint8_t* other, int* first, int* last) {
  if (std::memcmp(row, other, kPictureWidth) == 0) return false;
  int left = 0;
  while (row[left] == other[left]) ++left;
  int right = kPictureWidth - 1;
  while (row[right] == other[right]) --right;
  *first = left;
  *last = right;
  return true;
}

void fillColourMap(ColorMapObject* map, const std::array<uint8_t, kDacBytes>& dac) {
  for (int i = 0; i < kColours; ++i) {
    map->Colors[i].Red = dacComponentTo8Bit(dac[3 * i]);
    map->Colors[i].Green = dacComponentTo8Bit(dac[3 * i + 1]);
    map->Colors[i].Blue = dacComponentTo8Bit(dac[3 * i + 2]);
  }
}

struct ColourMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, ColourMapDeleter>;

// giflib writes through this, so that every write error is seen with its errno.
struct Output {
  FILE* file = nullptr;
  int errorNumber = 0;
};

int writeToOutput(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* output = static_cast<Output*>(gif->UserData);
  const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(length), output->file);
  if (written != static_cast<size_t>(length) && output->errorNumber == 0) {
    output->errorNumber = errno != 0 ? errno : EIO;
  }
  return static_cast<int>(written);
}

class GifWriter : public FrameWriter {
 public:
  GifWriter(std::string path, uint32_t framesPerSecond)
      : path_(std::move(path)), framesPerSecond_(framesPerSecond) {}

  ~GifWriter() override { abandon(); }

  bool open() {
    output_.file = std::fopen(path_.c_str(), "wb");
    if (output_.file == nullptr) return failed(errno);
    int gifError = 0;
    gif_ = EGifOpen(&output_, writeToOutput, &gifError);
    if (gif_ == nullptr) return failedGif(gifError);
    EGifSetGifVersion(gif_, true);
    gif_->AspectByte = kGifAspectByte;
    ColourMap placeholder(GifMakeMapObject(kColours, nullptr));
    if (!placeholder) return failedGif(E_GIF_ERR_NOT_ENOUGH_MEM);
    if (EGifPutScreenDesc(gif_, kPictureWidth, kPictureHeight, 8, 0, placeholder.get()) ==
            GIF_ERROR ||
        !putLoopExtension()) {
      return failedGif(gif_->Error);
    }
    if (output_.errorNumber != 0) return failed(output_.errorNumber);
    if (std::fflush(output_.file) != 0) return failed(errno);
    // The colour table is filled in once the first frame is known, which needs a file that can
    // seek (not a pipe).
    if (std::fseek(output_.file, 0, SEEK_END) != 0) return failed(errno);
    return ok();
  }

  bool write(const CapturedFrame& frame) override {
    if (!ok()) return false;
    const uint64_t presented = presentationNs(framesPerSecond_, frame.clockNs);
    if (!started_) {
      started_ = true;
      firstNs_ = presented;
      if (!setGlobalColourTable(frame.dac)) return false;
      hold(shown_, frame, 0);
      return true;
    }
    const auto ns = static_cast<int64_t>(presented - firstNs_);
    if (waitingValid_ && !place(ns, false)) return false;
    hold(waiting_, frame, ns);
    waitingValid_ = true;
    return true;
  }

  bool finish(uint64_t endClockNs) override {
    if (!ok()) return false;
    if (started_) {
      const auto endNs = static_cast<int64_t>(endClockNs > firstNs_ ? endClockNs - firstNs_ : 0);
      if (waitingValid_ && !place(std::max(endNs, waiting_.ns), true)) return false;
      if (!writeShown(gifEndCs(shown_.startCs, endNs) - shown_.startCs)) return false;
    }
    const int closed = EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    if (closed == GIF_ERROR && output_.errorNumber == 0) output_.errorNumber = EIO;
    const int flushed = std::fclose(output_.file);
    output_.file = nullptr;
    if (output_.errorNumber != 0) return failed(output_.errorNumber);
    if (flushed != 0) return failed(errno);
    return true;
  }

  void abandon() override {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
    gif_ = nullptr;
    if (output_.file != nullptr) std::fclose(output_.file);
    output_.file = nullptr;
  }

 private:
  struct Held {
    std::array<uint8_t, kPicturePixels> pixels{};
    std::array<uint8_t, kDacBytes> dac{};
    int64_t ns = 0;       // since the first frame (waiting frames)
    int64_t startCs = 0;  // where the GIF shows it (the frame shown last)
  };

  static void hold(Held& held, const CapturedFrame& frame, int64_t ns) {
    held.pixels = frame.pixels;
    held.dac = frame.dac;
    held.ns = ns;
    held.startCs = 0;
  }

  bool ok() const { return error_.empty(); }
  bool failed(int errorNumber) {
    failWith(path_, std::strerror(errorNumber));
    return false;
  }
  bool failedGif(int gifError) {
    if (output_.errorNumber != 0) return failed(output_.errorNumber);
    const char* why = GifErrorString(gifError);
    failWith(path_, why != nullptr ? why : "GIF encoder error");
    return false;
  }

  bool putLoopExtension() {
    static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                               'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};  // sub-block 1: loop count 0
    return EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
           EGifPutExtensionBlock(gif_, sizeof kApplication, kApplication) != GIF_ERROR &&
           EGifPutExtensionBlock(gif_, sizeof kLoopForever, kLoopForever) != GIF_ERROR &&
           EGifPutExtensionTrailer(gif_) != GIF_ERROR;
  }

  bool setGlobalColourTable(const std::array<uint8_t, kDacBytes>& dac) {
    globalDac_ = dac;
    uint8_t table[kDacBytes];
    for (size_t i = 0; i < kDacBytes; ++i) table[i] = dacComponentTo8Bit(dac[i]);
    if (std::fseek(output_.file, kGlobalColourTableOffset, SEEK_SET) != 0) return failed(errno);
    if (std::fwrite(table, 1, sizeof table, output_.file) != sizeof table) return failed(errno);
    if (std::fseek(output_.file, 0, SEEK_END) != 0) return failed(errno);
    return true;
  }

  // Decides the waiting frame now that the next frame's time (or the end) is known.
  bool place(int64_t nextNs, bool final) {
    waitingValid_ = false;
    const GifPlacement placement = placeGifFrame(shown_.startCs, waiting_.ns, nextNs, final);
    switch (placement.step) {
      case GifStep::skip:
        return true;
      case GifStep::replace:
        shown_.pixels = waiting_.pixels;
        shown_.dac = waiting_.dac;
        return true;
      case GifStep::show:
        break;
    }
    // The same picture again only lengthens the one shown.
    if (waiting_.pixels == shown_.pixels && waiting_.dac == shown_.dac) return true;
    if (!writeShown(placement.startCs - shown_.startCs)) return false;
    std::swap(shown_, waiting_);
    shown_.startCs = placement.startCs;
    return true;
  }

  // Writes the frame shown last, now that its delay is known.
  bool writeShown(int64_t delayCs) {
    const Rect rect = changedRect(shown_);
    const bool ownColours = shown_.dac != globalDac_;
    ColourMap local;
    if (ownColours) {
      local.reset(GifMakeMapObject(kColours, nullptr));
      if (!local) return failedGif(E_GIF_ERR_NOT_ENOUGH_MEM);
      fillColourMap(local.get(), shown_.dac);
    }
    if (!putControl(std::min(delayCs, kLongestGifDelayCs), NO_TRANSPARENT_COLOR) ||
        !putImageDesc(rect.left, rect.top, rect.width, rect.height, local.get())) {
      return failedGif(gif_->Error);
    }
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
      GifPixelType* row = shown_.pixels.data() + y * kPictureWidth + rect.left;
      if (EGifPutLine(gif_, row, rect.width) == GIF_ERROR) return failedGif(gif_->Error);
    }
    updateCanvas(shown_, rect);
    // A delay longer than the field holds goes on in frames that change nothing.
    for (int64_t rest = delayCs - kLongestGifDelayCs; rest > 0; rest -= kLongestGifDelayCs) {
      GifPixelType clear = 0;
      if (!putControl(std::min(rest, kLongestGifDelayCs), 0) ||
          !putImageDesc(0, 0, 1, 1, nullptr) || EGifPutLine(gif_, &clear, 1) == GIF_ERROR) {
        return failedGif(gif_->Error);
      }
    }
    if (output_.errorNumber != 0) return failed(output_.errorNumber);
    return true;
  }

  // giflib keeps its own copy of an image's colour map until the next image that has one, or
  // the end of the file; an image without one would drop that copy unreleased (a leak for each
  // change of palette and back), so it is released here first.
  bool putImageDesc(int left, int top, int width, int height, const ColorMapObject* colours) {
    if (colours == nullptr && gif_->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif_->Image.ColorMap);
      gif_->Image.ColorMap = nullptr;
    }
    return EGifPutImageDesc(gif_, left, top, width, height, false, colours) != GIF_ERROR;
  }

  bool putControl(int64_t delayCs, int transparent) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = static_cast<int>(delayCs);
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    return EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) !=
           GIF_ERROR;
  }

  // The bounding box of the pixels that differ from the canvas. A frame with other colours than
  // the canvas is written whole, since every pixel may look different. A frame that changes
  // nothing still needs a pixel to carry its delay.
  Rect changedRect(const Held& frame) const {
    if (!canvasValid_ || frame.dac != canvasDac_) return {0, 0, kPictureWidth, kPictureHeight};
    int left = kPictureWidth, right = -1, top = kPictureHeight, bottom = -1;
    for (int y = 0; y < kPictureHeight; ++y) {
      int first = 0, last = 0;
      if (!differingSpan(frame.pixels.data() + y * kPictureWidth,
                         canvas_.data() + y * kPictureWidth, &first, &last)) {
        continue;
      }
      left = std::min(left, first);
      right = std::max(right, last);
      top = std::min(top, y);
      bottom = y;
    }
    if (right < 0) return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
  }

  // The canvas holds the indices shown, all through one palette: the rectangle is either inside
  // a frame of the same palette or the whole picture.
  void updateCanvas(const Held& frame, const Rect& rect) {
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
      const size_t at = static_cast<size_t>(y) * kPictureWidth + rect.left;
      std::memcpy(canvas_.data() + at, frame.pixels.data() + at, rect.width);
    }
    canvasDac_ = frame.dac;
    canvasValid_ = true;
  }

  std::string path_;
  uint32_t framesPerSecond_;
  Output output_;
  GifFileType* gif_ = nullptr;
  bool started_ = false;
  uint64_t firstNs_ = 0;
  std::array<uint8_t, kDacBytes> globalDac_{};
  Held shown_;    // shown from shown_.startCs, written once its delay is known
  Held waiting_;  // the newest frame, placed when the next one comes
  bool waitingValid_ = false;
  // What a decoder shows after the frames written so far.
  std::array<uint8_t, kPicturePixels> canvas_{};
  std::array<uint8_t, kDacBytes> canvasDac_{};
  bool canvasValid_ = false;
};

}  // namespace

std::unique_ptr<FrameWriter> openGifWriter(const std::string& path, uint32_t framesPerSecond,
                                           std::string* error) {
  auto writer = std::make_unique<GifWriter>(path, framesPerSecond);
  if (!writer->open()) {
    if (error) *error = writer->error();
    return nullptr;
  }
  return writer;
}

}  // namespace mode13::host
