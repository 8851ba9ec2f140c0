// Animated PNG recordings: each frame the rectangle that changed, deflated by zlib on worker
// threads, written in order as soon as its duration is known into a file that is a complete APNG
// at every moment (chunk_file.h), its frame count patched in after every frame.
// No packaged library writes APNG on several threads (libpng knows no animation, FFmpeg's encoder
// runs on one), and the chunks are simple enough to write here: length, type, data, CRC.
//
// RGB rather than palette indices: APNG has one palette for every frame, and the demonstration's
// palette changes (the fades between effects). Indices would deflate in half the time into 70 %
// of the size (measured on the tunnel), but no fade could be shown.
#include "host/record/apng_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/record/animation_writer.h"
#include "host/record/chunk_file.h"
#include "host/record/ordered_workers.h"

namespace mode13::host {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// acTL's data: after the signature and IHDR (8 + 12 + 13) and its own length and type.
constexpr uint64_t kFrameCountAt = 8 + 25 + 8;
// A frame's delay is a 16-bit fraction of a second: milliseconds up to 65.535 s. A frame that
// stays up longer is followed by frames that repeat one of its pixels for the rest.
constexpr uint64_t kLongestDelayMs = 0xFFFF;
constexpr int kBytesPerPixel = 3;

// Measured on two cores for time and size (bench/README.md): zlib's level 3 with the default
// strategy records a minute of the tunnel well inside the 20 s it may take, a quarter smaller
// than level 1 in the same time; level 6 takes twice as long for a quarter less again. No row
// filter: the pictures are a few flat palette colours, which Sub, Up, Paeth or a choice per row
// only make larger (by 8 to 45 % in every effect).
constexpr int kDeflateLevel = 3;

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}
void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value >> 16);
  put16(out, value);
}
void putBig32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Starts a chunk: its length (filled in by endChunk) and type. Returns where the type starts.
size_t beginChunk(std::vector<uint8_t>& out, const char (&type)[5]) {
  put32(out, 0);
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  return start;
}
// The chunk that starts at `typeAt` ends here: its length and the CRC of its type and data.
void endChunk(std::vector<uint8_t>& out, size_t typeAt) {
  putBig32(out.data() + typeAt - 4, static_cast<uint32_t>(out.size() - typeAt - 4));
  put32(out, static_cast<uint32_t>(
                 ::crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
}

// The rows of a rectangle of ARGB pixels as PNG takes them: each a filter type (0, none) and RGB.
std::vector<uint8_t> scanlines(const std::vector<uint32_t>& pixels, const PictureRect& rect) {
  const size_t rowBytes = static_cast<size_t>(rect.width) * kBytesPerPixel;
  std::vector<uint8_t> out((rowBytes + 1) * rect.height);
  uint8_t* at = out.data();
  const uint32_t* source = pixels.data();
  for (int y = 0; y < rect.height; ++y) {
    *at++ = 0;
    for (int x = 0; x < rect.width; ++x, ++source) {
      *at++ = static_cast<uint8_t>(*source >> 16);
      *at++ = static_cast<uint8_t>(*source >> 8);
      *at++ = static_cast<uint8_t>(*source);
    }
  }
  return out;
}

struct FrameJob {
  PictureRect rect;
  uint32_t sequence = 0;  // the fcTL's; the fdAT's follows
  uint16_t delayMs = 0;
  bool first = false;  // the default image: IDAT, the whole picture
  std::shared_ptr<const std::vector<uint32_t>> pixels;
};

struct EncodedFrame {
  std::vector<uint8_t> chunks;
  std::string error;
};

// A frame's fcTL (no disposal: it stays; source blending: it replaces the rectangle) and its
// image data, or why zlib could not make it.
EncodedFrame encodeFrame(const FrameJob& job) {
  EncodedFrame frame;
  std::vector<uint8_t> rows = scanlines(*job.pixels, job.rect);
  std::vector<uint8_t>& out = frame.chunks;
  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    frame.error = "zlib cannot compress a frame";
    return frame;
  }
  const uLong bound = deflateBound(&stream, static_cast<uLong>(rows.size()));
  out.reserve(38 + 16 + bound);
  const size_t control = beginChunk(out, "fcTL");
  put32(out, job.sequence);
  put32(out, static_cast<uint32_t>(job.rect.width));
  put32(out, static_cast<uint32_t>(job.rect.height));
  put32(out, static_cast<uint32_t>(job.rect.left));
  put32(out, static_cast<uint32_t>(job.rect.top));
  put16(out, job.delayMs);
  put16(out, 1000);
  out.push_back(0);  // APNG_DISPOSE_OP_NONE
  out.push_back(0);  // APNG_BLEND_OP_SOURCE
  endChunk(out, control);
  const size_t data = beginChunk(out, job.first ? "IDAT" : "fdAT");
  if (!job.first) put32(out, job.sequence + 1);
  const size_t compressedAt = out.size();
  out.resize(compressedAt + bound);
  stream.next_in = rows.data();
  stream.avail_in = static_cast<uInt>(rows.size());
  stream.next_out = out.data() + compressedAt;
  stream.avail_out = static_cast<uInt>(bound);
  const int status = deflate(&stream, Z_FINISH);
  out.resize(compressedAt + stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    frame.error = "zlib cannot compress a frame";
    return frame;
  }
  endChunk(out, data);
  return frame;
}

class ApngWriter : public AnimationWriter {
 public:
  ApngWriter(std::string path, uint32_t framesPerSecond)
      : AnimationWriter(std::move(path), framesPerSecond) {}

  ~ApngWriter() override { abandon(); }

  bool open() {
    // Frames compress independently: one at a time on each core, up to four.
    workers_ = std::make_unique<OrderedWorkers<EncodedFrame>>(std::min(usableCores(), 4));
    // The image end follows the frames written; an empty private chunk takes its place once the
    // next frame is whole after it (12 bytes a frame, which every reader skips).
    std::vector<uint8_t> ending;
    endChunk(ending, beginChunk(ending, "IEND"));
    std::vector<uint8_t> filler;
    endChunk(filler, beginChunk(filler, "skIp"));
    if (const int why = file_.create(path(), std::move(ending), std::move(filler))) {
      return failed(why);
    }
    std::vector<uint8_t> header(kSignature, kSignature + sizeof kSignature);
    const size_t image = beginChunk(header, "IHDR");
    put32(header, kPictureWidth);
    put32(header, kPictureHeight);
    header.push_back(8);  // bits a sample
    header.push_back(2);  // RGB
    header.push_back(0);  // deflate
    header.push_back(0);  // PNG's row filters
    header.push_back(0);  // not interlaced
    endChunk(header, image);
    const size_t animation = beginChunk(header, "acTL");
    put32(header, 0);  // the frames, counted in after every frame
    put32(header, 0);  // plays for ever
    endChunk(header, animation);
    if (const int why = file_.append(header)) return failed(why);
    return true;
  }

  void abandon() override {
    workers_.reset();
    file_.close();
  }

 private:
  // Hands the frame, now that its duration is known, to a worker (with the frames that repeat a
  // pixel of it when it stays up longer than a delay can say), and writes the frames that are
  // done while as many are in hand as there are workers. A palette that changed and looks the
  // same is a frame of one pixel.
  bool writeHeld(const HeldFrame& held, uint64_t durationMs) override {
    canvas_.draw(held.pixels.data(), held.dac.data());
    PictureRect rect = canvas_.changed();
    if (rect.width == 0) rect = {0, 0, 1, 1};
    auto pixels = std::make_shared<std::vector<uint32_t>>(canvas_.nextIn(rect));
    canvas_.show();
    uint64_t left = durationMs;
    while (true) {
      FrameJob job;
      job.rect = rect;
      job.delayMs = static_cast<uint16_t>(std::min(left, kLongestDelayMs));
      job.first = sequence_ == 0;
      job.sequence = sequence_;
      sequence_ += job.first ? 1 : 2;
      job.pixels = pixels;
      workers_->submit([job] { return encodeFrame(job); });
      if (!writeDone(static_cast<size_t>(workers_->threads()) - 1)) return false;
      left -= job.delayMs;
      if (left == 0) return true;
      rect = {0, 0, 1, 1};
      pixels = std::make_shared<std::vector<uint32_t>>(1, canvas_.next()[0]);
    }
  }

  bool complete() override {
    if (!writeDone(0)) return false;
    if (const int why = file_.close()) return failed(why);
    return true;
  }

  // Writes the oldest frames until no more than `keep` are in hand, each followed by the frame
  // count that includes it.
  bool writeDone(size_t keep) {
    while (workers_->outstanding() > keep) {
      const EncodedFrame frame = workers_->takeOldest();
      if (!frame.error.empty()) return fail(frame.error);
      if (const int why = file_.append(frame.chunks)) return failed(why);
      ++framesWritten_;
      std::vector<uint8_t> control;
      const size_t animation = beginChunk(control, "acTL");
      put32(control, framesWritten_);
      put32(control, 0);
      endChunk(control, animation);
      if (const int why = file_.overwrite(kFrameCountAt, control.data() + 8, 12)) {
        return failed(why);
      }
    }
    return true;
  }

  ChunkFile file_;
  std::unique_ptr<OrderedWorkers<EncodedFrame>> workers_;
  AnimationCanvas canvas_;
  uint32_t sequence_ = 0;  // the next fcTL's
  uint32_t framesWritten_ = 0;
};

}  // namespace

std::unique_ptr<FrameWriter> openApngWriter(const std::string& path, uint32_t framesPerSecond,
                                            std::string* error) {
  auto writer = std::make_unique<ApngWriter>(path, framesPerSecond);
  if (!writer->open()) {
    if (error) *error = writer->error();
    return nullptr;
  }
  return writer;
}

}  // namespace mode13::host
