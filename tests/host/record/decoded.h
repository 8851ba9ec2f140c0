// Recordings read back for tests: GIF through giflib, WebP through libwebp's animation decoder,
// video and APNG through libavformat and libavcodec,
// every frame as 8-bit RGB; PNG screenshots as the same pictures; and the measures that compare
// them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mode13::host::testing {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // row after row, 3 bytes a pixel
  friend bool operator==(const RgbPicture&, const RgbPicture&) = default;
};

std::optional<RgbPicture> readPngAsRgb(const std::string& path);

// Every pixel a scale x scale block.
RgbPicture enlarged(const RgbPicture& picture, int scale);

// Peak signal-to-noise ratio over the three components, in dB (infinity when equal).
double psnr(const RgbPicture& a, const RgbPicture& b);

// The picture as 4:2:0 Y'CbCr keeps it (even width and height): through BT.709 into limited range,
// each 2 x 2 block's colour the mean of its four pixels', and back as decodeVideo reads it.
RgbPicture throughYuv420(const RgbPicture& picture);

struct GifFrame {
  int delayCs = 0;
  int64_t startCs = 0;      // the sum of the delays before it
  bool ownColours = false;  // a local colour table
  RgbPicture picture;       // the canvas after the frame, as a viewer shows it
};

struct DecodedGif {
  int width = 0;
  int height = 0;
  int aspectByte = 0;
  bool loopsForever = false;
  std::vector<GifFrame> frames;
};

// A file cut short (a killed recording) gives the frames before the cut when truncatedIsFine.
std::optional<DecodedGif> decodeGif(const std::string& path, std::string* error,
                                    bool truncatedIsFine = false);

// An animated WebP, every frame as the canvas a player shows, with its time in milliseconds.
struct AnimationFrame {
  int64_t startMs = 0;  // the sum of the durations before it
  int durationMs = 0;
  RgbPicture picture;
};

struct DecodedAnimation {
  int width = 0;
  int height = 0;
  int loopCount = -1;  // 0: for ever
  std::vector<AnimationFrame> frames;
};

std::optional<DecodedAnimation> decodeWebp(const std::string& path, std::string* error);

// An APNG's animation control as browsers read it: the frame count and the number of plays
// (acTL; 0 plays: for ever), and each frame's delay (fcTL) in milliseconds.
struct ApngControl {
  uint32_t frames = 0;
  uint32_t plays = 0;
  std::vector<double> delaysMs;
};

std::optional<ApngControl> readApngControl(const std::string& path, std::string* error);

struct VideoFrame {
  int64_t pts = 0;  // in the stream's time base
  RgbPicture picture;
};

struct DecodedVideo {
  std::string codec;
  int width = 0;
  int height = 0;
  int sarNum = 0, sarDen = 0;
  int timeBaseNum = 0, timeBaseDen = 1;
  int rateNum = 0, rateDen = 1;  // the rate the demuxer reports (r_frame_rate)
  bool bt709 = false;            // primaries, transfer and matrix (or RGB) tagged so
  bool limitedRange = false;
  double durationSeconds = 0;  // the container's
  std::vector<int64_t> pts;    // of every frame, in presentation order
};

// Hands every frame, in presentation order, to onFrame (when given). Y'CbCr frames become RGB
// through BT.709 with limited range, each chroma sample for the 2 x 2 pixels it covers.
std::optional<DecodedVideo> decodeVideo(const std::string& path, std::string* error,
                                        const std::function<void(const VideoFrame&)>& onFrame = {});

}  // namespace mode13::host::testing
