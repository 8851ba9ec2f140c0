// The recording formats: which one a file name asks for, and what each needs of the enlargement.
#include "host/record/record_format.h"

#include <algorithm>
#include <cctype>

namespace mode13::host {
namespace {

struct FormatName {
  RecordFormat format;
  const char* name;
};
// Names are lower case because recordFormatForPath lowers the extension before it looks here.
// "png" has no row: it is an alias for file names only, so recordFormatNamed("png") finds nothing.
constexpr FormatName kFormats[] = {{RecordFormat::gif, "gif"},   {RecordFormat::webp, "webp"},
                                   {RecordFormat::apng, "apng"}, {RecordFormat::mp4, "mp4"},
                                   {RecordFormat::webm, "webm"}, {RecordFormat::mkv, "mkv"}};

}  // namespace

std::optional<RecordFormat> recordFormatForPath(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot in a folder name, or a name that is all extension (".gif"), names no format.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return std::nullopt;
  }
  std::string extension = path.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 can be in a plain char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "png") return RecordFormat::apng;
  return recordFormatNamed(extension);
}

std::optional<RecordFormat> recordFormatNamed(const std::string& name) {
  for (const FormatName& entry : kFormats) {
    if (name == entry.name) return entry.format;
  }
  return std::nullopt;
}

const char* recordFormatName(RecordFormat format) {
  for (const FormatName& entry : kFormats) {
    if (entry.format == format) return entry.name;
  }
  // Reached only by a value without a row in kFormats, so a new format needs its row there.
  return "?";
}

bool recordFormatHalvesChroma(RecordFormat format) {
  return format == RecordFormat::mp4 || format == RecordFormat::webm;
}

bool recordFormatEnlarges(RecordFormat format) {
  // Written as exclusions: a format added to the enum counts as enlarging until it is named here.
  return format != RecordFormat::gif && format != RecordFormat::webp &&
         format != RecordFormat::apng;
}

int defaultRecordScale(RecordFormat format) {
  return recordFormatHalvesChroma(format) ? kDefaultRecordScale : 1;
}

}  // namespace mode13::host
