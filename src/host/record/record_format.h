// The recording formats: which one a file name asks for, and what each needs of the enlargement.
#pragma once

#include <optional>
#include <string>

namespace mode13::host {

enum class RecordFormat { gif, webp, apng, mp4, webm, mkv };

// The lossy video formats' enlargement: 4 x 4 makes 1280 x 800.
inline constexpr int kDefaultRecordScale = 4;
inline constexpr int kLargestRecordScale = 8;
// The CRT look's scanlines need two rows each: 800 rows, a scale of 4.
inline constexpr int kSmallestCrtRecordScale = 4;

// The formats' names as --record-format takes them and messages list them.
inline constexpr const char kRecordFormatChoices[] = "gif|webp|apng|mp4|webm|mkv";
// The extensions that name them, as messages list them.
inline constexpr const char kRecordExtensions[] = ".gif, .webp, .apng (or .png), .mp4, .webm, .mkv";

// By the file name's extension, in any letter case: a format's name, or .png for APNG (the only
// PNG a recording writes is an animated one; players that know no APNG show its first frame);
// nothing otherwise.
std::optional<RecordFormat> recordFormatForPath(const std::string& path);

// By the name that --record-format takes: gif, webp, apng, mp4, webm, mkv.
std::optional<RecordFormat> recordFormatNamed(const std::string& name);

const char* recordFormatName(RecordFormat format);

// H.264 and VP9 keep colour at half resolution in both directions (4:2:0): only an even
// enlargement keeps every chroma sample inside one source pixel.
bool recordFormatHalvesChroma(RecordFormat format);

// The animated images (GIF, WebP, APNG) keep the picture as it is, 320 x 200, pixel for pixel (a
// page enlarges them without blur with `image-rendering: pixelated`); the video formats enlarge
// it.
bool recordFormatEnlarges(RecordFormat format);

// The enlargement when --record-scale gives none: kDefaultRecordScale for H.264 and VP9, whose
// halved colour and players' smoothing then stay inside each pixel; none for lossless FFV1, which
// keeps the picture itself, 320 x 200 with its 5:6 pixel aspect: a sixteenth of the pixels to
// encode, so that it keeps up with a live run on two cores; none for the animated images.
int defaultRecordScale(RecordFormat format);

}  // namespace mode13::host
