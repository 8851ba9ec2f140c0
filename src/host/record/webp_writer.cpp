// Animated WebP recordings: each frame the rectangle that changed, compressed losslessly by
// libwebp on worker threads, written in order as soon as its duration is known into a container
// kept valid after every frame. libwebp's own animation encoder and muxer hold the whole animation
// in memory and write only at the end: a long recording would grow without bound, and a disk that
// filled would leave nothing to play. The container (RIFF chunks: VP8X, ANIM, then one ANMF per
// frame) is simple enough to write here.
#include "host/record/webp_writer.h"

#include <webp/encode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/record/animation_writer.h"
#include "host/record/chunk_file.h"
#include "host/record/ordered_workers.h"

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

struct EncodedFrame {
  std::vector<uint8_t> chunk;
  std::string error;
};

class WebpWriter : public AnimationWriter {
 public:
  WebpWriter(std::string path, uint32_t framesPerSecond)
      : AnimationWriter(std::move(path), framesPerSecond) {}

  ~WebpWriter() override { abandon(); }

  bool open() {
    if (!WebPConfigInit(&config_) || !WebPConfigLosslessPreset(&config_, kLosslessLevel)) {
      return fail("this libwebp does not match the one it was built with");
    }
    config_.exact = 1;
    // Frames compress independently: one at a time on each core, up to four.
    workers_ = std::make_unique<OrderedWorkers<EncodedFrame>>(std::min(usableCores(), 4));

    if (const int why = file_.create(path(), {})) return failed(why);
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
    return append(header);
  }

  void abandon() override {
    workers_.reset();
    file_.close();
  }

 private:
  // Whole chunks, then the RIFF size that counts them.
  bool append(const std::vector<uint8_t>& chunks) {
    if (const int why = file_.append(chunks)) return failed(why);
    std::vector<uint8_t> size;
    put32(size, static_cast<uint32_t>(file_.chunkBytes() - 8));
    if (const int why = file_.overwrite(4, size.data(), size.size())) return failed(why);
    return true;
  }

  // Hands the frame, now that its duration is known, to a worker, and writes the frames that are
  // done while as many are in hand as there are workers. The rectangle's corner is on even
  // coordinates, as ANMF stores it; a palette that changed and looks the same is a 2 x 2 frame.
  bool writeHeld(const HeldFrame& held, uint64_t durationMs) override {
    canvas_.draw(held.pixels.data(), held.dac.data());
    PictureRect rect = canvas_.changed();
    if (rect.width == 0) rect = {0, 0, 2, 2};
    rect.width += rect.left & 1;
    rect.height += rect.top & 1;
    rect.left &= ~1;
    rect.top &= ~1;
    auto pixels = std::make_shared<std::vector<uint32_t>>(canvas_.nextIn(rect));
    canvas_.show();
    const WebPConfig config = config_;
    const auto duration = static_cast<uint32_t>(std::min(durationMs, kLongestDurationMs));
    workers_->submit(
        [config, rect, duration, pixels] { return encodeFrame(config, rect, duration, *pixels); });
    return writeDone(static_cast<size_t>(workers_->threads()) - 1);
  }

  bool complete() override {
    if (!writeDone(0)) return false;
    if (const int why = file_.close()) return failed(why);
    return true;
  }

  // Writes the oldest frames until no more than `keep` are in hand.
  bool writeDone(size_t keep) {
    while (workers_->outstanding() > keep) {
      const EncodedFrame frame = workers_->takeOldest();
      if (!frame.error.empty()) return fail(frame.error);
      if (!append(frame.chunk)) return false;
    }
    return true;
  }

  // A frame's ANMF chunk (no blending: it replaces the rectangle; no disposal: it stays), or why
  // it could not be made. A duration is a 24-bit count of milliseconds: no frame of the
  // demonstration stays up for the hours that a longer one would be.
  static EncodedFrame encodeFrame(const WebPConfig& config, const PictureRect& rect,
                                  uint32_t durationMs, std::vector<uint32_t>& pixels) {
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

  ChunkFile file_;
  WebPConfig config_{};
  std::unique_ptr<OrderedWorkers<EncodedFrame>> workers_;
  AnimationCanvas canvas_;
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
