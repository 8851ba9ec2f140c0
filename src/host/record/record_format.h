// The recording formats: which one a file name asks for, and what each needs of the enlargement.
#pragma once

#include <optional>
#include <string>

namespace mode13::host {

enum class RecordFormat { gif, mp4, webm, mkv };

// The video formats' enlargement: 4 x 4 makes 1280 x 800.
inline constexpr int kDefaultRecordScale = 4;
inline constexpr int kLargestRecordScale = 8;

// The formats as messages and --help list them.
inline constexpr const char kRecordFormatNames[] = "gif, mp4, webm, mkv";

// By the file name's extension, in any letter case: .gif, .mp4, .webm, .mkv; nothing otherwise.
std::optional<RecordFormat> recordFormatForPath(const std::string& path);

// By the name that --record-format takes: gif, mp4, webm, mkv.
std::optional<RecordFormat> recordFormatNamed(const std::string& name);

const char* recordFormatName(RecordFormat format);

// H.264 and VP9 keep colour at half resolution in both directions (4:2:0): only an even
// enlargement keeps every chroma sample inside one source pixel.
bool recordFormatHalvesChroma(RecordFormat format);

// GIF keeps the picture as it is (320 x 200, palette indices); the video formats enlarge it.
bool recordFormatEnlarges(RecordFormat format);

}  // namespace mode13::host
