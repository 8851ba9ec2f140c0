// Animated PNG recordings: each frame the rectangle that changed, filtered and deflated by zlib on
// worker threads, written in order as soon as its duration is known into a file that is a
// complete APNG after every frame (the frame count patched in, the image end after the frames).
// No packaged library writes APNG on several threads (libpng knows no animation, FFmpeg's encoder
// runs on one), and the chunks are simple enough to write here: length, type, data, CRC.
//
// RGB rather than palette indices: APNG has one palette for every frame, and the demonstration's
// palette changes (the fades between effects).
#include "host/record/apng_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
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

enum class RowFilter : uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4, each = 5 };

struct Compression {
  int level = 1;
  int strategy = Z_DEFAULT_STRATEGY;
  RowFilter filter = RowFilter::each;
};

Compression compressionChosen() {
  Compression chosen;
  if (const char* level = std::getenv("MODE13_APNG_LEVEL")) chosen.level = std::atoi(level);
  if (const char* strategy = std::getenv("MODE13_APNG_STRATEGY")) {
    chosen.strategy = std::atoi(strategy);
  }
  if (const char* filter = std::getenv("MODE13_APNG_FILTER")) {
    chosen.filter = static_cast<RowFilter>(std::atoi(filter));
  }
  return chosen;
}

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

uint8_t paethPredictor(int left, int above, int aboveLeft) {
  const int estimate = left + above - aboveLeft;
  const int toLeft = std::abs(estimate - left);
  const int toAbove = std::abs(estimate - above);
  const int toAboveLeft = std::abs(estimate - aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<uint8_t>(left);
  if (toAbove <= toAboveLeft) return static_cast<uint8_t>(above);
  return static_cast<uint8_t>(aboveLeft);
}

// One scanline through one filter: out[0] is the filter's type, then the filtered bytes.
void filterRow(RowFilter filter, const uint8_t* row, const uint8_t* above, size_t bytes,
               uint8_t* out) {
  out[0] = static_cast<uint8_t>(filter);
  for (size_t i = 0; i < bytes; ++i) {
    const int left = i >= kBytesPerPixel ? row[i - kBytesPerPixel] : 0;
    const int up = above[i];
    const int upLeft = i >= kBytesPerPixel ? above[i - kBytesPerPixel] : 0;
    int predicted = 0;
    switch (filter) {
      case RowFilter::sub:
        predicted = left;
        break;
      case RowFilter::up:
        predicted = up;
        break;
      case RowFilter::average:
        predicted = (left + up) / 2;
        break;
      case RowFilter::paeth:
        predicted = paethPredictor(left, up, upLeft);
        break;
      case RowFilter::none:
      case RowFilter::each:
        break;
    }
    out[1 + i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

// The filtered rows of a rectangle of ARGB pixels as RGB. RowFilter::each picks per row the
// filter whose bytes, taken as signed, add up to the least (the usual PNG heuristic).
std::vector<uint8_t> filteredRows(const std::vector<uint32_t>& pixels, const PictureRect& rect,
                                  RowFilter filter) {
  const size_t rowBytes = static_cast<size_t>(rect.width) * kBytesPerPixel;
  std::vector<uint8_t> rows(2 * rowBytes, 0);  // this row and the one above (zeros at first)
  std::vector<uint8_t> out((rowBytes + 1) * rect.height);
  std::vector<uint8_t> trial(rowBytes + 1);
  for (int y = 0; y < rect.height; ++y) {
    uint8_t* row = rows.data() + (y % 2) * rowBytes;
    const uint8_t* above = rows.data() + ((y + 1) % 2) * rowBytes;
    const uint32_t* source = pixels.data() + static_cast<size_t>(y) * rect.width;
    for (int x = 0; x < rect.width; ++x) {
      row[3 * x] = static_cast<uint8_t>(source[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(source[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(source[x]);
    }
    uint8_t* filtered = out.data() + static_cast<size_t>(y) * (rowBytes + 1);
    if (filter != RowFilter::each) {
      filterRow(filter, row, above, rowBytes, filtered);
      continue;
    }
    uint64_t best = UINT64_MAX;
    for (const RowFilter candidate :
         {RowFilter::none, RowFilter::sub, RowFilter::up, RowFilter::paeth}) {
      filterRow(candidate, row, above, rowBytes, trial.data());
      uint64_t cost = 0;
      for (size_t i = 1; i <= rowBytes; ++i) cost += std::abs(static_cast<int8_t>(trial[i]));
      if (cost < best) {
        best = cost;
        std::copy(trial.begin(), trial.end(), filtered);
      }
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
  Compression compression;
};

struct EncodedFrame {
  std::vector<uint8_t> chunks;
  std::string error;
};

// A frame's fcTL (no disposal: it stays; source blending: it replaces the rectangle) and its
// image data, or why zlib could not make it.
EncodedFrame encodeFrame(const FrameJob& job) {
  EncodedFrame frame;
  std::vector<uint8_t> rows = filteredRows(*job.pixels, job.rect, job.compression.filter);
  std::vector<uint8_t>& out = frame.chunks;
  z_stream stream{};
  if (deflateInit2(&stream, job.compression.level, Z_DEFLATED, 15, 8, job.compression.strategy) !=
      Z_OK) {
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
      : AnimationWriter(std::move(path), framesPerSecond), compression_(compressionChosen()) {}

  ~ApngWriter() override { abandon(); }

  bool open() {
    // Frames compress independently: one at a time on each core, up to four.
    workers_ = std::make_unique<OrderedWorkers<EncodedFrame>>(std::min(usableCores(), 4));
    std::vector<uint8_t> ending;
    endChunk(ending, beginChunk(ending, "IEND"));
    if (const int why = file_.create(path(), std::move(ending))) return failed(why);
    std::vector<uint8_t> header(kSignature, kSignature + sizeof kSignature);
    const size_t image = beginChunk(header, "IHDR");
    put32(header, kPictureWidth);
    put32(header, kPictureHeight);
    header.push_back(8);  // bits a sample
    header.push_back(2);  // RGB
    header.push_back(0);  // deflate
    header.push_back(0);  // the five row filters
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
    auto pixels = std::make_shared<std::vector<uint32_t>>();
    pixels->reserve(static_cast<size_t>(rect.width) * rect.height);
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
      const uint32_t* row = canvas_.next() + y * kPictureWidth + rect.left;
      pixels->insert(pixels->end(), row, row + rect.width);
    }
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
      job.compression = compression_;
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
  Compression compression_;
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
