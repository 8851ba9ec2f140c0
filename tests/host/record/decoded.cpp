// Recordings read back for tests: giflib for GIF, libwebp's demuxer for WebP, libavformat and
// libavcodec for video and APNG, libpng for
// the screenshots they are compared with.
#include "host/record/decoded.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}
#include <gif_lib.h>
#include <png.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

namespace mode13::host::testing {
namespace {

uint8_t clampByte(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0l, 255l));
}

// BT.709, limited range: the inverse of the recorder's conversion, written out as the standard
// gives it.
void yuvToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb) {
  // Luma codes 16 to 235 stretch to 0 to 255, and chroma codes are centred on 128 with a span of
  // 224. With both chroma codes at 128, code 235 gives white and 16 gives black.
  const double luma = (y - 16) * 255.0 / 219.0;
  const double blueDiff = (cb - 128) * 255.0 / 224.0;
  const double redDiff = (cr - 128) * 255.0 / 224.0;
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double red = luma + 2 * (1 - kr) * redDiff;
  const double blue = luma + 2 * (1 - kb) * blueDiff;
  // Luma is the weighted sum of the three channels, so green is what remains once red and blue are
  // taken out. This uses the unrounded, unclamped red and blue; clamping them first would shift
  // green.
  const double green = (luma - kr * red - kb * blue) / kg;
  rgb[0] = clampByte(red);
  rgb[1] = clampByte(green);
  rgb[2] = clampByte(blue);
}

// Simulates what 4:2:0 storage costs a picture: each 2x2 block shares one pair of chroma codes
// while every pixel keeps its own luma code. All codes are rounded to bytes and then go back
// through yuvToRgb, so the result carries both the subsampling and the rounding loss.
RgbPicture throughYuv420Impl(const RgbPicture& picture) {
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const auto luma = [&](const uint8_t* rgb) { return kr * rgb[0] + kg * rgb[1] + kb * rgb[2]; };
  // Starting from a copy matters for odd sizes: the loops visit whole 2x2 blocks only, so a last
  // odd row or column keeps its original colours.
  RgbPicture out = picture;
  for (int y = 0; y + 1 < picture.height; y += 2) {
    for (int x = 0; x + 1 < picture.width; x += 2) {
      double red = 0, blue = 0, mean = 0;
      const uint8_t* pixels[4];
      for (int i = 0; i < 4; ++i) {
        // i / 2 picks the row and i % 2 the column, so the four pixels run top left, top right,
        // bottom left, bottom right. The write below uses the same order.
        pixels[i] = &picture.rgb[(static_cast<size_t>(y + i / 2) * picture.width + x + i % 2) * 3];
        red += pixels[i][0] / 4.0;
        blue += pixels[i][2] / 4.0;
        mean += luma(pixels[i]) / 4.0;
      }
      // Chroma comes from the block's averages. For a block of pure red the mean luma is about
      // 54.2, which gives cb 102 and cr 240; each pixel's luma code is then 63.
      const uint8_t cb = clampByte(128 + 224.0 / 255.0 * (blue - mean) / (2 * (1 - kb)));
      const uint8_t cr = clampByte(128 + 224.0 / 255.0 * (red - mean) / (2 * (1 - kr)));
      for (int i = 0; i < 4; ++i) {
        const uint8_t lumaCode = clampByte(16 + 219.0 / 255.0 * luma(pixels[i]));
        yuvToRgb(lumaCode, cb, cr,
                 &out.rgb[(static_cast<size_t>(y + i / 2) * picture.width + x + i % 2) * 3]);
      }
    }
  }
  return out;
}

// Converts one decoded frame to packed RGB. An empty picture means failure, with the reason in
// *error; decodeVideo relies on that to stop.
RgbPicture pictureOf(const AVFrame* frame, std::string* error) {
  RgbPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
  for (int y = 0; y < frame->height; ++y) {
    for (int x = 0; x < frame->width; ++x) {
      uint8_t* out = &picture.rgb[(static_cast<size_t>(y) * frame->width + x) * 3];
      switch (frame->format) {
        // The chroma planes have half the width and height, so pixel (5, 3) reads chroma sample
        // (2, 1). Rows are stepped by linesize rather than width, because FFmpeg may pad them.
        case AV_PIX_FMT_YUV420P:
          yuvToRgb(frame->data[0][y * frame->linesize[0] + x],
                   frame->data[1][(y / 2) * frame->linesize[1] + x / 2],
                   frame->data[2][(y / 2) * frame->linesize[2] + x / 2], out);
          break;
        case AV_PIX_FMT_RGB24:
        // Both layouts begin with red, green, blue, so three bytes are copied and any alpha is
        // dropped.
        case AV_PIX_FMT_RGBA: {
          const int bytes = frame->format == AV_PIX_FMT_RGB24 ? 3 : 4;
          std::memcpy(out, &frame->data[0][y * frame->linesize[0] + bytes * x], 3);
          break;
        }
        // Blue comes first in memory here and the fourth byte is padding, so the channels are
        // swapped one by one.
        case AV_PIX_FMT_BGR0: {
          const uint8_t* in = &frame->data[0][y * frame->linesize[0] + 4 * x];
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
          break;
        }
        default:
          *error = std::string("unexpected pixel format ") +
                   av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
          return {};
      }
    }
  }
  return picture;
}

std::string avText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Uses libpng's simplified API, which needs the version set before the read begins. Any failure to
// open or decode gives nullopt, without a reason.
std::optional<RgbPicture> readPngAsRgb(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Must sit between the two read calls: the first fills in the file's own format, and this
  // replaces it with the one to convert to. PNG_IMAGE_SIZE below depends on it too.
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return std::nullopt;
  return picture;
}

// Enlarges by repeating pixels, with no blending, so every source pixel becomes a scale by scale
// square. At scale 3, output columns 0 to 2 read source column 0 and columns 3 to 5 read column 1.
RgbPicture enlarged(const RgbPicture& picture, int scale) {
  RgbPicture out;
  out.width = picture.width * scale;
  out.height = picture.height * scale;
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const size_t from = (static_cast<size_t>(y / scale) * picture.width + x / scale) * 3;
      std::memcpy(&out.rgb[(static_cast<size_t>(y) * out.width + x) * 3], &picture.rgb[from], 3);
    }
  }
  return out;
}

// Peak signal-to-noise ratio in decibels over all channel bytes; higher means closer. If every
// byte is off by one, the result is 10 * log10(65025), about 48.13.
double psnr(const RgbPicture& a, const RgbPicture& b) {
  // Pictures that cannot be compared score 0, so a test asking for a minimum quality fails on
  // them. Only the byte counts are compared, not width and height.
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
  double squares = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double difference = static_cast<double>(a.rgb[i]) - b.rgb[i];
    squares += difference * difference;
  }
  // Identical pictures would divide by zero below; infinity passes any minimum.
  if (squares == 0) return std::numeric_limits<double>::infinity();
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.rgb.size()) / squares);
}

// Reads the whole file first, then paints its images one after another on a single canvas and
// stores a copy of the canvas per frame. Each frame is thus the full picture a viewer would see,
// not just the changed rectangle. With truncatedIsFine, a file that breaks off still yields the
// images before the last one.
std::optional<DecodedGif> decodeGif(const std::string& path, std::string* error,
                                    bool truncatedIsFine) {
  int status = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &status);
  if (gif == nullptr) {
    *error = GifErrorString(status);
    return std::nullopt;
  }
  // Closes the file on every return from here on. The saved images and colour tables belong to
  // gif, so they are used only while this lives.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> closer(
      gif, [](GifFileType* g) { DGifCloseFile(g, nullptr); });
  int images = 0;
  if (DGifSlurp(gif) == GIF_OK) {
    images = gif->ImageCount;
  } else if (truncatedIsFine && gif->ImageCount > 1 &&
             (gif->Error == D_GIF_ERR_READ_FAILED || gif->Error == D_GIF_ERR_EOF_TOO_SOON)) {
    images = gif->ImageCount - 1;  // the last was cut short
  } else {
    *error = GifErrorString(gif->Error);
    return std::nullopt;
  }
  DecodedGif decoded;
  decoded.width = gif->SWidth;
  decoded.height = gif->SHeight;
  decoded.aspectByte = gif->AspectByte;
  // giflib keeps the extensions in front of the first image with that image.
  if (gif->ImageCount > 0) {
    const SavedImage& first = gif->SavedImages[0];
    // The loop setting takes two neighbouring blocks: the application name, then a three-byte
    // block holding the id 1 and a little-endian repeat count. A count of zero means endless, so
    // 1, 0, 0 sets the flag and 1, 5, 0 does not. The bound keeps i + 1 inside the array.
    for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
      const ExtensionBlock& block = first.ExtensionBlocks[i];
      const ExtensionBlock& loop = first.ExtensionBlocks[i + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
        decoded.loopsForever =
            loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
      }
    }
  }
  RgbPicture canvas;
  canvas.width = gif->SWidth;
  canvas.height = gif->SHeight;
  // The canvas starts black and is not cleared between images, so pixels that no image has painted
  // yet stay black.
  canvas.rgb.assign(static_cast<size_t>(canvas.width) * canvas.height * 3, 0);
  int64_t start = 0;
  for (int i = 0; i < images; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(gif, i, &control);
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    if (map == nullptr) {
      *error = "a frame without a colour table";
      return std::nullopt;
    }
    const GifImageDesc& desc = image.ImageDesc;
    // The bounds check keeps the writes below inside the canvas. The disposal check accepts only
    // modes that leave the image in place, because the painting builds each frame on the one
    // before.
    if (desc.Left < 0 || desc.Top < 0 || desc.Left + desc.Width > canvas.width ||
        desc.Top + desc.Height > canvas.height || control.DisposalMode > DISPOSE_DO_NOT) {
      *error = "a frame outside the picture, or one that is disposed of";
      return std::nullopt;
    }
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const int index = image.RasterBits[y * desc.Width + x];
        // A transparent pixel keeps what earlier images left on the canvas.
        if (index == control.TransparentColor) continue;
        const GifColorType colour = map->Colors[index];
        uint8_t* out =
            &canvas.rgb[(static_cast<size_t>(desc.Top + y) * canvas.width + desc.Left + x) * 3];
        out[0] = colour.Red;
        out[1] = colour.Green;
        out[2] = colour.Blue;
      }
    }
    GifFrame frame;
    frame.delayCs = control.DelayTime;
    // Start times are running sums of the delays, in hundredths of a second: delays of 4, 3 and 3
    // give starts of 0, 4 and 7.
    frame.startCs = start;
    frame.ownColours = image.ImageDesc.ColorMap != nullptr;
    frame.picture = canvas;
    start += control.DelayTime;
    decoded.frames.push_back(std::move(frame));
  }
  return decoded;
}

// Lets WebPAnimDecoder compose the full canvas for each frame, so no blending or disposal is
// handled here, unlike in decodeGif.
std::optional<DecodedAnimation> decodeWebp(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  // Points into bytes without copying. The decoder reads from that memory, so bytes has to be
  // declared before the decoder in order to outlive it.
  const WebPData data{bytes.data(), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
      WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
    *error = "not an animated WebP that libwebp reads";
    return std::nullopt;
  }
  DecodedAnimation animation;
  animation.width = static_cast<int>(info.canvas_width);
  animation.height = static_cast<int>(info.canvas_height);
  animation.loopCount = static_cast<int>(info.loop_count);
  int64_t start = 0;
  while (WebPAnimDecoderHasMoreFrames(decoder.get())) {
    // The decoder owns this buffer and reuses it for the next frame, which is why the pixels are
    // copied out below.
    uint8_t* rgba = nullptr;
    int end = 0;  // the frame's end, in milliseconds
    if (!WebPAnimDecoderGetNext(decoder.get(), &rgba, &end)) {
      *error = "frame " + std::to_string(animation.frames.size()) + " does not decode";
      return std::nullopt;
    }
    AnimationFrame frame;
    frame.startMs = start;
    // libwebp reports when a frame ends, so the duration is the distance from the previous end:
    // ends of 40, 80 and 100 give durations of 40, 40 and 20.
    frame.durationMs = static_cast<int>(end - start);
    frame.picture.width = animation.width;
    frame.picture.height = animation.height;
    const size_t pixels = static_cast<size_t>(animation.width) * animation.height;
    frame.picture.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) std::memcpy(&frame.picture.rgb[i * 3], rgba + i * 4, 3);
    start = end;
    animation.frames.push_back(std::move(frame));
  }
  return animation;
}

// Walks the PNG chunks itself to collect the frame count, play count and frame delays; no pixels
// are decoded and checksums are not verified.
std::optional<ApngControl> readApngControl(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads a big-endian number, the byte order of PNG: bytes 1 and 44 give 300. It does no bounds
  // check, so callers must first know that the range lies inside the file.
  const auto big = [&](size_t at, int length) {
    uint32_t value = 0;
    for (int i = 0; i < length; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
  };
  ApngControl control;
  bool animated = false;
  bool ended = false;
  // Skips the 8-byte signature. Every chunk has 12 bytes besides its data: a length, a type and a
  // checksum of 4 bytes each.
  for (size_t at = 8; at + 12 <= bytes.size() && !ended;) {
    const uint32_t length = big(at, 4);
    const std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) {
      *error = "the " + type + " chunk at " + std::to_string(at) + " is cut short";
      return std::nullopt;
    }
    if (type == "acTL" && length == 8) {
      animated = true;
      control.frames = big(at + 8, 4);
      control.plays = big(at + 12, 4);
    } else if (type == "fcTL" && length == 26) {
      // Chunk data starts at at + 8, and the delay fraction sits 20 bytes into it. A denominator
      // of zero stands for 100 in APNG, so 3/0 is 30 ms, and 1/25 is 40 ms.
      const uint32_t num = big(at + 28, 2);
      const uint32_t den = big(at + 30, 2);
      control.delaysMs.push_back(1000.0 * num / (den == 0 ? 100 : den));
    }
    ended = type == "IEND";
    at += 12 + length;
  }
  if (!animated || !ended) {
    *error = animated ? "no IEND chunk" : "no acTL chunk";
    return std::nullopt;
  }
  return control;
}

// Demuxes the file and decodes its best video stream. Timestamps are collected for every decoded
// frame, but pictures are converted only when onFrame is given, and are handed over one at a time
// instead of being kept in the result.
std::optional<DecodedVideo> decodeVideo(const std::string& path, std::string* error,
                                        const std::function<void(const VideoFrame&)>& onFrame) {
  AVFormatContext* input = nullptr;
  // The prefix names the file protocol outright, so a colon in the path is not taken for the end
  // of a protocol name.
  int status = avformat_open_input(&input, ("file:" + path).c_str(), nullptr, nullptr);
  if (status < 0) {
    *error = avText(status);
    return std::nullopt;
  }
  // Holds the address of the pointer because avformat_close_input takes one. Being declared before
  // decoderCloser, it runs after it, so the decoder is freed first.
  std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> inputCloser(&input,
                                                                             avformat_close_input);
  if ((status = avformat_find_stream_info(input, nullptr)) < 0) {
    *error = avText(status);
    return std::nullopt;
  }
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0 || codec == nullptr) {
    *error = "no video stream";
    return std::nullopt;
  }
  const AVStream* stream = input->streams[index];
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  std::unique_ptr<AVCodecContext*, void (*)(AVCodecContext**)> decoderCloser(&decoder,
                                                                             avcodec_free_context);
  avcodec_parameters_to_context(decoder, stream->codecpar);
  // One thread: frames come out in a fixed order whatever the machine.
  decoder->thread_count = 1;
  if ((status = avcodec_open2(decoder, codec, nullptr)) < 0) {
    *error = avText(status);
    return std::nullopt;
  }

  DecodedVideo video;
  video.codec = codec->name;
  video.width = stream->codecpar->width;
  video.height = stream->codecpar->height;
  video.sarNum = stream->sample_aspect_ratio.num;
  video.sarDen = stream->sample_aspect_ratio.den;
  video.timeBaseNum = stream->time_base.num;
  video.timeBaseDen = stream->time_base.den;
  video.rateNum = stream->r_frame_rate.num;
  video.rateDen = stream->r_frame_rate.den;
  const AVCodecParameters* p = stream->codecpar;
  // The matrix may be BT.709 or plain RGB, and the primaries must be BT.709 in both cases. The
  // transfer curve is checked only for the BT.709 matrix.
  video.bt709 = p->color_primaries == AVCOL_PRI_BT709 &&
                (p->color_space == AVCOL_SPC_BT709 ? p->color_trc == AVCOL_TRC_BT709
                                                   : p->color_space == AVCOL_SPC_RGB);
  video.limitedRange = p->color_range == AVCOL_RANGE_MPEG;
  video.durationSeconds =
      input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0;

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool failed = false;
  // Takes out every frame the decoder has ready. One packet can yield no frame or several, so this
  // loops until the decoder has nothing more to give or a conversion fails.
  const auto drain = [&] {
    while (!failed && avcodec_receive_frame(decoder, frame) == 0) {
      video.pts.push_back(frame->best_effort_timestamp);
      if (onFrame) {
        VideoFrame out;
        out.pts = frame->best_effort_timestamp;
        out.picture = pictureOf(frame, error);
        failed = out.picture.rgb.empty();
        // The frame is a local that dies after the call, so a callback that wants to keep the
        // picture has to copy it.
        if (!failed) onFrame(out);
      }
      av_frame_unref(frame);
    }
  };
  while (!failed && av_read_frame(input, packet) >= 0) {
    if (packet->stream_index == index) {
      if ((status = avcodec_send_packet(decoder, packet)) < 0) {
        *error = "decoding failed: " + avText(status);
        failed = true;
      }
      // Emptying the decoder after each packet leaves it ready to accept the next one. After a
      // failed send this does nothing, since drain checks failed first.
      drain();
    }
    av_packet_unref(packet);
  }
  if (!failed) {
    // A null packet tells the decoder that the input has ended, so it releases the frames it still
    // holds back for reordering. Without it the last frames could be missing.
    avcodec_send_packet(decoder, nullptr);
    drain();
  }
  // Reached on success and failure alike, since the loops above end through failed instead of
  // returning; an early return there would leak both.
  av_frame_free(&frame);
  av_packet_free(&packet);
  if (failed) return std::nullopt;
  return video;
}

RgbPicture throughYuv420(const RgbPicture& picture) {
  return throughYuv420Impl(picture);
}

}  // namespace mode13::host::testing
