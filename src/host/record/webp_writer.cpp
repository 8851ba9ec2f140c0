// Animated WebP recordings: each frame the rectangle that changed, compressed losslessly by
// libwebp on worker threads, written in order as soon as its duration is known into a container
// kept valid after every frame. libwebp's own animation encoder and muxer hold the whole animation
// in memory and write only at the end: a long recording would grow without bound, and a disk that
// filled would leave nothing to play. The container (RIFF chunks: VP8X, ANIM, then one ANMF per
// frame) is simple enough to write here.
#include "host/record/webp_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <webp/encode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/record/frame_clock.h"
#include "host/record/ordered_workers.h"
#include "host/record/video_convert.h"

namespace mode13::host {
namespace {

// libwebp's lossless effort, 0 (fastest) to 9: measured on two cores (README, bench/record), the
// level that records a minute of the tunnel well inside 20 s and keeps the window's F10 at 70 Hz.
constexpr int kLosslessLevel = 0;

// An ANMF duration is a 24-bit count of milliseconds (4.6 hours).
constexpr uint64_t kLongestDurationMs = 0xFFFFFF;
constexpr uint32_t kOpaque = 0xFF000000;

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void put24(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value);
  out.push_back(static_cast<uint8_t>(value >> 16));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put24(out, value);
  out.push_back(static_cast<uint8_t>(value >> 24));
}
void putTag(std::vector<uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
}

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct EncodedFrame {
  std::vector<uint8_t> chunk;
  std::string error;
};

class WebpWriter : public FrameWriter {
 public:
  WebpWriter(std::string path, uint32_t framesPerSecond)
      : path_(std::move(path)), framesPerSecond_(framesPerSecond) {}

  ~WebpWriter() override { abandon(); }

  bool open() {
    if (!WebPConfigInit(&config_) || !WebPConfigLosslessPreset(&config_, kLosslessLevel)) {
      return fail("this libwebp does not match the one it was built with");
    }
    config_.exact = 1;
    // Frames compress independently: one at a time on each core, up to four.
    workers_ = std::make_unique<OrderedWorkers<EncodedFrame>>(std::min(usableCores(), 4));

    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return failed(errno);
    std::vector<uint8_t> header;
    putTag(header, "RIFF");
    put32(header, 0);  // the size, kept up to date after every frame
    putTag(header, "WEBP");
    putTag(header, "VP8X");
    put32(header, 10);
    header.push_back(0x02);  // an animation, without alpha
    put24(header, 0);
    put24(header, kPictureWidth - 1);
    put24(header, kPictureHeight - 1);
    putTag(header, "ANIM");
    put32(header, 6);
    put32(header, kOpaque);  // the background, black (the frames cover it)
    put16(header, 0);        // loop for ever
    // The size is written in place, which needs a file that can seek (not a pipe).
    return append(header) && updateSize();
  }

  bool write(const CapturedFrame& frame) override {
    if (!error_.empty()) return false;
    const uint64_t presented = presentationNs(framesPerSecond_, frame.clockNs);
    if (!started_) {
      started_ = true;
      firstNs_ = presented;
      hold(frame, 0);
      return true;
    }
    const uint64_t ms = nearestMilliseconds(presented - firstNs_);
    // A frame too soon after the one held takes its place (only the newer stays on the screen).
    // The same picture again only lengthens the one shown.
    if (ms < heldMs_ + kShortestAnimationDelayMs) {
      hold(frame, heldMs_);
      return true;
    }
    if (frame.pixels == held_.pixels && frame.dac == held_.dac) return true;
    if (!writeHeld(ms - heldMs_)) return false;
    hold(frame, ms);
    return true;
  }

  bool finish(uint64_t endClockNs) override {
    if (!error_.empty()) return false;
    if (started_) {
      const uint64_t endNs = std::max(endClockNs, slotEndNs(framesPerSecond_, heldClockNs_));
      const uint64_t endMs = nearestMilliseconds(endNs - firstNs_);
      if (!writeHeld(std::max<uint64_t>(1, endMs > heldMs_ ? endMs - heldMs_ : 0)) ||
          !writeDone(0)) {
        return false;
      }
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return failed(errno);
    return true;
  }

  void abandon() override {
    workers_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool fail(const std::string& why) {
    failWith(path_, why);
    return false;
  }
  bool failed(int errorNumber) { return fail(std::strerror(errorNumber)); }

  void hold(const CapturedFrame& frame, uint64_t ms) {
    held_.pixels = frame.pixels;
    held_.dac = frame.dac;
    heldClockNs_ = frame.clockNs;
    heldMs_ = ms;
  }

  // Appends whole chunks; after a failed write the file is cut back to the chunks before, so that
  // it still plays up to the last frame written.
  bool append(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        const int why = wrote < 0 ? errno : EIO;
        if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(fileBytes_)) == 0) {
          ::lseek(fd_, static_cast<off_t>(fileBytes_), SEEK_SET);
        }
        return failed(why);
      }
      done += static_cast<size_t>(wrote);
    }
    fileBytes_ += bytes.size();
    return true;
  }

  bool updateSize() {
    std::vector<uint8_t> size;
    put32(size, static_cast<uint32_t>(fileBytes_ - 8));
    if (::pwrite(fd_, size.data(), size.size(), 4) != static_cast<ssize_t>(size.size())) {
      return failed(errno != 0 ? errno : EIO);
    }
    return true;
  }

  // The bounding box of the pixels that differ from what a player shows, its corner on even
  // coordinates as ANMF stores them; the whole picture for the first frame.
  Rect changedRect() const {
    if (!canvasValid_) return {0, 0, kPictureWidth, kPictureHeight};
    int left = kPictureWidth, right = -1, top = kPictureHeight, bottom = -1;
    for (int y = 0; y < kPictureHeight; ++y) {
      const uint32_t* row = frame_.data() + y * kPictureWidth;
      const uint32_t* shown = canvas_.data() + y * kPictureWidth;
      if (std::memcmp(row, shown, kPictureWidth * sizeof(uint32_t)) == 0) continue;
      int first = 0;
      while (row[first] == shown[first]) ++first;
      int last = kPictureWidth - 1;
      while (row[last] == shown[last]) --last;
      left = std::min(left, first);
      right = std::max(right, last);
      top = std::min(top, y);
      bottom = y;
    }
    if (right < 0) return {0, 0, 2, 2};  // a different palette that looks the same
    left &= ~1;
    top &= ~1;
    return {left, top, right - left + 1, bottom - top + 1};
  }

  // Hands the frame held, now that its duration is known, to a worker, and writes the frames
  // that are done while as many are in hand as there are workers.
  bool writeHeld(uint64_t durationMs) {
    if (!paletteValid_ || held_.dac != paletteDac_) {
      paletteToRgb(held_.dac.data(), &palette_);
      for (uint32_t& colour : palette_) colour |= kOpaque;
      paletteDac_ = held_.dac;
      paletteValid_ = true;
    }
    for (int y = 0; y < kPictureHeight; ++y) {
      uint32_t* row = frame_.data() + y * kPictureWidth;
      const uint8_t* indices = held_.pixels.data() + y * kPictureWidth;
      for (int x = 0; x < kPictureWidth; ++x) row[x] = palette_[indices[x]];
    }
    const Rect rect = changedRect();
    auto pixels = std::make_shared<std::vector<uint32_t>>();
    pixels->reserve(static_cast<size_t>(rect.width) * rect.height);
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
      const uint32_t* row = frame_.data() + y * kPictureWidth + rect.left;
      pixels->insert(pixels->end(), row, row + rect.width);
    }
    canvas_ = frame_;
    canvasValid_ = true;
    const WebPConfig config = config_;
    const auto duration = static_cast<uint32_t>(std::min(durationMs, kLongestDurationMs));
    workers_->submit(
        [config, rect, duration, pixels] { return encodeFrame(config, rect, duration, *pixels); });
    return writeDone(static_cast<size_t>(workers_->threads()) - 1);
  }

  // Writes the oldest frames until no more than `keep` are in hand.
  bool writeDone(size_t keep) {
    while (workers_->outstanding() > keep) {
      const EncodedFrame frame = workers_->takeOldest();
      if (!frame.error.empty()) return fail(frame.error);
      if (!append(frame.chunk) || !updateSize()) return false;
    }
    return true;
  }

  // A frame's ANMF chunk (no blending: it replaces the rectangle; no disposal: it stays), or why
  // it could not be made. A duration is a 24-bit count of milliseconds: no frame of the
  // demonstration stays up for the hours that a longer one would be.
  static EncodedFrame encodeFrame(const WebPConfig& config, const Rect& rect, uint32_t durationMs,
                                  std::vector<uint32_t>& pixels) {
    WebPPicture picture;
    WebPPictureInit(&picture);
    picture.use_argb = 1;
    picture.width = rect.width;
    picture.height = rect.height;
    picture.argb = pixels.data();  // not the picture's own: nothing to free
    picture.argb_stride = rect.width;
    WebPMemoryWriter encoded;
    WebPMemoryWriterInit(&encoded);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &encoded;
    const bool ok = WebPEncode(&config, &picture) != 0;
    // The encoder writes a file of its own: RIFF, WEBP, then the VP8L chunk that the frame takes.
    constexpr size_t kFileHeader = 12;
    EncodedFrame frame;
    if (!ok || encoded.size <= kFileHeader + 8 ||
        std::memcmp(encoded.mem + kFileHeader, "VP8L", 4) != 0) {
      frame.error = "the WebP encoder failed (error " +
                    std::to_string(static_cast<int>(picture.error_code)) + ")";
      WebPMemoryWriterClear(&encoded);
      return frame;
    }
    const size_t frameBytes = encoded.size - kFileHeader;
    std::vector<uint8_t>& chunk = frame.chunk;
    chunk.reserve(frameBytes + 25);
    putTag(chunk, "ANMF");
    put32(chunk, static_cast<uint32_t>(16 + frameBytes));
    put24(chunk, static_cast<uint32_t>(rect.left / 2));
    put24(chunk, static_cast<uint32_t>(rect.top / 2));
    put24(chunk, static_cast<uint32_t>(rect.width - 1));
    put24(chunk, static_cast<uint32_t>(rect.height - 1));
    put24(chunk, durationMs);
    chunk.push_back(0x02);
    chunk.insert(chunk.end(), encoded.mem + kFileHeader, encoded.mem + encoded.size);
    WebPMemoryWriterClear(&encoded);
    if (chunk.size() % 2 != 0) chunk.push_back(0);
    return frame;
  }

  struct Held {
    std::array<uint8_t, kPicturePixels> pixels{};
    std::array<uint8_t, kDacBytes> dac{};
  };

  std::string path_;
  uint32_t framesPerSecond_;
  int fd_ = -1;
  uint64_t fileBytes_ = 0;  // the whole chunks written
  WebPConfig config_{};
  std::unique_ptr<OrderedWorkers<EncodedFrame>> workers_;
  std::array<uint32_t, kPicturePixels> frame_{};  // the held frame in ARGB
  RgbPalette palette_{};
  std::array<uint8_t, kDacBytes> paletteDac_{};
  bool paletteValid_ = false;
  std::array<uint32_t, kPicturePixels> canvas_{};  // what a player shows after the frames written
  bool canvasValid_ = false;

  bool started_ = false;
  uint64_t firstNs_ = 0;
  Held held_;  // the newest frame, written when the next one gives its duration
  uint64_t heldClockNs_ = 0;
  uint64_t heldMs_ = 0;
};

}  // namespace

std::unique_ptr<FrameWriter> openWebpWriter(const std::string& path, uint32_t framesPerSecond,
                                            std::string* error) {
  auto writer = std::make_unique<WebpWriter>(path, framesPerSecond);
  if (!writer->open()) {
    if (error) *error = writer->error();
    return nullptr;
  }
  return writer;
}

}  // namespace mode13::host
