// Video recordings (FFmpeg): the picture converted and enlarged (video_convert.h), encoded with
// send_frame / receive_packet and muxed with presentation times from the machine's frame slots.
#include "host/record/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdarg>
#include <map>
#include <mutex>
#include <thread>

#include "host/record/crt_frames.h"
#include "host/record/frame_clock.h"
#include "host/record/video_convert.h"

namespace mode13::host {
namespace {

// A key frame every few seconds: seeking stays quick, and the still parts of a picture are not
// sent again too often.
constexpr int kKeyFrameSeconds = 4;

struct FormatChoice {
  const char* encoder;    // libavcodec's name
  const char* codecName;  // as a message names it
  const char* container;  // libavformat's muxer
  AVPixelFormat pixelFormat;
};

FormatChoice choiceFor(RecordFormat format) {
  switch (format) {
    case RecordFormat::webm:
      return {"libvpx-vp9", "VP9", "webm", AV_PIX_FMT_YUV420P};
    case RecordFormat::mkv:
      return {"ffv1", "FFV1", "matroska", AV_PIX_FMT_BGR0};
    case RecordFormat::mp4:
    case RecordFormat::gif:
    case RecordFormat::webp:
    case RecordFormat::apng:
      break;
  }
  return {"libx264", "H.264", "mp4", AV_PIX_FMT_YUV420P};
}

// FFmpeg's own messages stay off standard error: failures come back as return codes, and the
// last error FFmpeg logged on a thread is added to the one-line reason given for them.
thread_local std::string lastLoggedError;

void keepLoggedErrors(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!text.empty()) lastLoggedError = text;
}

void quietenFfmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(keepLoggedErrors); });
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Each encoder thread holds frames of its own: beyond four they add memory (hundreds of MB at
// 1280 x 800 on a large machine, several recordings at once) and no speed that a recording needs.
constexpr int kMostEncoderThreads = 4;

int cores() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int encoderThreads() {
  return std::min(cores(), kMostEncoderThreads);
}

// The encoder settings per format; the README gives the reasons and the measured figures.
void setEncoderOptions(RecordFormat format, AVCodecContext* encoder, AVDictionary** options) {
  switch (format) {
    case RecordFormat::mp4:
      // The fastest preset keeps 1280 x 800 well ahead of real time on two cores. CABAC and three
      // B-frames in a fixed pattern win back a third of what the preset gives away in size for
      // little time; a constant quality of 20 keeps the picture above 41 dB. No frames are held
      // for the look-ahead's threads: with a fixed pattern it has nothing to decide.
      av_dict_set(options, "preset", "ultrafast", 0);
      av_dict_set(options, "crf", "20", 0);
      av_dict_set(options, "x264-params", "cabac=1:bframes=3:b-adapt=0:sync-lookahead=0", 0);
      // x264 on its own would take one and a half threads a core; so it does on a small machine.
      encoder->thread_count = std::min(kMostEncoderThreads, std::max(1, cores() * 3 / 2));
      break;
    case RecordFormat::webm:
      // libvpx's real-time mode is the only one that keeps up with 70 frames a second at this
      // size; constant quality (crf with no bit rate) at 28 gives about 40 dB.
      encoder->bit_rate = 0;
      av_dict_set(options, "deadline", "realtime", 0);
      av_dict_set(options, "cpu-used", "8", 0);
      av_dict_set(options, "crf", "28", 0);
      av_dict_set(options, "row-mt", "1", 0);
      av_dict_set(options, "tile-columns", "2", 0);
      // No look-ahead: a frame is encoded when it comes, so it holds no queue of its own (25
      // frames, 70 MB at 1280 x 800) and reaches the file at once.
      av_dict_set(options, "lag-in-frames", "0", 0);
      encoder->thread_count = encoderThreads();
      break;
    case RecordFormat::mkv:
      // Version 3 with slices coded in parallel and a CRC per slice, every frame a key frame:
      // an archive in which damage stays local. The range coder packs enlarged pixels well.
      encoder->gop_size = 1;
      encoder->level = 3;
      av_dict_set(options, "coder", "range_def", 0);
      av_dict_set(options, "slices", "16", 0);
      av_dict_set(options, "slicecrc", "1", 0);
      encoder->thread_count = encoderThreads();
      encoder->thread_type = FF_THREAD_SLICE;
      break;
    case RecordFormat::gif:
    case RecordFormat::webp:
    case RecordFormat::apng:
      break;
  }
}

class VideoWriter : public FrameWriter {
 public:
  VideoWriter(std::string path, const VideoSettings& settings)
      : path_(std::move(path)), settings_(settings), choice_(choiceFor(settings.format)) {}

  ~VideoWriter() override {
    abandon();
    avcodec_free_context(&encoder_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  bool open() {
    quietenFfmpeg();
    lastLoggedError.clear();
    const AVCodec* codec = avcodec_find_encoder_by_name(choice_.encoder);
    if (codec == nullptr) {
      return fail(std::string("this FFmpeg has no ") + choice_.encoder + " encoder for " +
                  choice_.codecName);
    }
    int status = avformat_alloc_output_context2(&muxer_, nullptr, choice_.container, nullptr);
    if (status < 0) return fail(avError(status));
    if (!converter_.ready()) return fail("cannot set up the colour conversion");
    if (settings_.look == Look::crt &&
        !crtFrames_.open(kPictureWidth * settings_.scale, kPictureHeight * settings_.scale,
                         choice_.pixelFormat == AV_PIX_FMT_YUV420P)) {
      return fail("cannot set up the colour conversion of the crt look");
    }

    encoder_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (encoder_ == nullptr || frame_ == nullptr || packet_ == nullptr) {
      return fail(avError(AVERROR(ENOMEM)));
    }
    const Rational slot = recordedSlotSeconds(settings_.framesPerSecond);
    const Rational rate = nominalFrameRate(settings_.framesPerSecond);
    encoder_->width = kPictureWidth * settings_.scale;
    encoder_->height = kPictureHeight * settings_.scale;
    encoder_->pix_fmt = choice_.pixelFormat;
    encoder_->time_base = AVRational{slot.num, slot.den};
    encoder_->framerate = AVRational{rate.num, rate.den};
    // 320 x 200 fills a 4:3 screen, so each pixel is 5/6 as wide as it is high.
    encoder_->sample_aspect_ratio = AVRational{5, 6};
    encoder_->color_primaries = AVCOL_PRI_BT709;
    if (choice_.pixelFormat != AV_PIX_FMT_YUV420P) {
      encoder_->colorspace = AVCOL_SPC_RGB;
      encoder_->color_trc = AVCOL_TRC_IEC61966_2_1;
      encoder_->color_range = AVCOL_RANGE_JPEG;
    } else {
      encoder_->colorspace = AVCOL_SPC_BT709;
      encoder_->color_trc = AVCOL_TRC_BT709;
      encoder_->color_range = AVCOL_RANGE_MPEG;
      encoder_->chroma_sample_location = AVCHROMA_LOC_LEFT;
    }
    encoder_->gop_size = kKeyFrameSeconds * (rate.num / rate.den);
    // The same run gives the same file: no library versions or dates in it.
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) {
      encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    setEncoderOptions(settings_.format, encoder_, &options);
    status = avcodec_open2(encoder_, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
      return fail(std::string("cannot open the ") + choice_.encoder +
                  " encoder: " + avError(status));
    }

    frame_->format = encoder_->pix_fmt;
    frame_->width = encoder_->width;
    frame_->height = encoder_->height;
    status = av_frame_get_buffer(frame_, 0);
    if (status < 0) return fail(avError(status));

    stream_ = avformat_new_stream(muxer_, nullptr);
    if (stream_ == nullptr) return fail(avError(AVERROR(ENOMEM)));
    status = avcodec_parameters_from_context(stream_->codecpar, encoder_);
    if (status < 0) return fail(avError(status));
    stream_->time_base = encoder_->time_base;
    stream_->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    if (settings_.framesPerSecond != 0) stream_->avg_frame_rate = encoder_->framerate;
    muxer_->flags |= AVFMT_FLAG_BITEXACT;

    // "file:" keeps a name with a colon from being taken for a protocol.
    const std::string url = "file:" + path_;
    av_freep(&muxer_->url);
    muxer_->url = av_strdup(url.c_str());
    status = avio_open(&muxer_->pb, url.c_str(), AVIO_FLAG_WRITE);
    if (status < 0) return fail(avError(status));
    AVDictionary* muxerOptions = nullptr;
    // A kill or a power cut costs at most the last second: the file grows in self-contained
    // pieces of about a second, each written out as soon as it is complete. MP4 comes as
    // fragments after an index in front (a page still plays it as it loads, and each key frame
    // starts a fragment, for seeking); Matroska and WebM close a cluster every second.
    if (settings_.format == RecordFormat::mp4) {
      av_dict_set(&muxerOptions, "movflags", "+empty_moov+default_base_moof+frag_keyframe", 0);
      av_dict_set(&muxerOptions, "frag_duration", "1000000", 0);
    } else if (settings_.format == RecordFormat::mkv || settings_.format == RecordFormat::webm) {
      av_dict_set(&muxerOptions, "cluster_time_limit", "1000", 0);
    }
    muxer_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    status = avformat_write_header(muxer_, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (status < 0) return fail(avError(status));
    headerWritten_ = true;
    avio_flush(muxer_->pb);
    if (muxer_->pb->error < 0) return fail(avError(muxer_->pb->error));
    return true;
  }

  bool write(const CapturedFrame& frame) override {
    if (!error_.empty()) return false;
    if (!pendingValid_) firstSlot_ = frameSlotAt(settings_.framesPerSecond, frame.clockNs);
    const int64_t pts = slotsSinceFirst(frame.clockNs);
    // Two frames in one slot, or in one tick of the container's clock (Matroska counts
    // milliseconds; unpaced frames come microseconds apart): only the newer stays on the screen,
    // in the place of the older.
    if (pendingValid_ && (pts == pendingPts_ || containerTick(pts) == containerTick(pendingPts_))) {
      pending_ = frame;
      return true;
    }
    if (pendingValid_ && !encodePending(pts - pendingPts_)) return false;
    pending_ = frame;
    pendingPts_ = pts;
    pendingValid_ = true;
    return true;
  }

  bool finish(uint64_t endClockNs) override {
    if (!error_.empty()) return false;
    if (pendingValid_) {
      // The last frame stays up at least for its slot.
      const uint64_t endNs =
          std::max(endClockNs, slotEndNs(settings_.framesPerSecond, pending_.clockNs));
      const int64_t duration = std::max<int64_t>(1, slotsSinceFirst(endNs) - pendingPts_);
      if (!encodePending(duration)) return false;
    }
    if (!encode(nullptr)) return false;
    const int status = av_write_trailer(muxer_);
    trailerWritten_ = true;
    if (status < 0) return fail(avError(status));
    if (muxer_->pb->error < 0) return fail(avError(muxer_->pb->error));
    return close();
  }

  void abandon() override {
    if (muxer_ == nullptr) return;
    // What was muxed before the failure stays readable where the container allows it.
    if (headerWritten_ && !trailerWritten_) {
      if (encoder_ != nullptr && avcodec_is_open(encoder_)) encode(nullptr);
      av_write_trailer(muxer_);
      trailerWritten_ = true;
    }
    close();
  }

 private:
  // A clock time in the stream's ticks (the machine's frame slots) since the first frame's.
  int64_t slotsSinceFirst(uint64_t clockNs) const {
    return static_cast<int64_t>(frameSlotAt(settings_.framesPerSecond, clockNs) - firstSlot_);
  }

  bool fail(const std::string& why) {
    failWith(path_, lastLoggedError.empty() ? why : why + " (" + lastLoggedError + ")");
    return false;
  }

  int64_t containerTick(int64_t pts) const {
    return av_rescale_q(pts, encoder_->time_base, stream_->time_base);
  }

  bool close() {
    if (muxer_ == nullptr) return error_.empty();
    if (muxer_->pb != nullptr) avio_closep(&muxer_->pb);
    avformat_free_context(muxer_);
    muxer_ = nullptr;
    return error_.empty();
  }

  // The pending frame's pixels enlarged by whole factors, through the palette.
  void enlargePending() {
    if (choice_.pixelFormat != AV_PIX_FMT_YUV420P) {
      if (!paletteBuilt_ || pending_.dac != paletteDac_) paletteToRgb(pending_.dac.data(), &rgb_);
    }
    if (choice_.pixelFormat == AV_PIX_FMT_BGR0) {
      enlargeToRgb(pending_.pixels.data(), rgb_, settings_.scale, frame_->data[0],
                   frame_->linesize[0]);
    } else {
      if (!paletteBuilt_ || pending_.dac != paletteDac_) {
        converter_.toYuv(pending_.dac.data(), &yuv_);
      }
      const int strides[3] = {frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]};
      enlargeToYuv420(pending_.pixels.data(), yuv_, settings_.scale, frame_->data, strides);
    }
  }

  bool encodePending(int64_t duration) {
    int status = av_frame_make_writable(frame_);
    if (status < 0) return fail(avError(status));
    if (settings_.look == Look::crt) {
      crtFrames_.draw(pending_.pixels.data(), pending_.dac.data(), frame_);
    } else {
      enlargePending();
    }
    paletteDac_ = pending_.dac;
    paletteBuilt_ = true;
    frame_->pts = pendingPts_;
    durations_[pendingPts_] = duration;
    return encode(frame_);
  }

  // Sends a frame (or the end of the stream) and muxes every packet that comes out.
  bool encode(AVFrame* frame) {
    int status = avcodec_send_frame(encoder_, frame);
    if (status < 0) return fail("encoding failed: " + avError(status));
    while (true) {
      status = avcodec_receive_packet(encoder_, packet_);
      if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return true;
      if (status < 0) return fail("encoding failed: " + avError(status));
      // The encoder reorders frames; each packet's duration is looked up by its own time.
      if (const auto found = durations_.find(packet_->pts); found != durations_.end()) {
        packet_->duration = found->second;
        durations_.erase(found);
      }
      av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      status = av_interleaved_write_frame(muxer_, packet_);
      if (status < 0) return fail(avError(status));
    }
  }

  std::string path_;
  VideoSettings settings_;
  FormatChoice choice_;
  AVFormatContext* muxer_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool headerWritten_ = false;
  bool trailerWritten_ = false;

  PaletteConverter converter_;
  CrtFrames crtFrames_;
  YuvPalette yuv_;
  RgbPalette rgb_{};
  std::array<uint8_t, kDacBytes> paletteDac_{};
  bool paletteBuilt_ = false;

  // The newest frame waits until the next one gives its duration.
  CapturedFrame pending_;
  int64_t pendingPts_ = 0;
  bool pendingValid_ = false;
  uint64_t firstSlot_ = 0;
  std::map<int64_t, int64_t> durations_;
};

}  // namespace

std::unique_ptr<FrameWriter> openVideoWriter(const std::string& path, const VideoSettings& settings,
                                             std::string* error) {
  auto writer = std::make_unique<VideoWriter>(path, settings);
  if (!writer->open()) {
    if (error) *error = writer->error();
    return nullptr;
  }
  return writer;
}

}  // namespace mode13::host
