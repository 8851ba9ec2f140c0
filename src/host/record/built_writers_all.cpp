// Every recording format: the writers for GIF (giflib), WebP (libwebp), APNG (zlib) and
// video (FFmpeg) are all linked in.
#include "host/record/built_writers.h"

namespace mode13::host {

bool recordFormatBuilt(RecordFormat) {
  return true;
}

const char* builtRecordFormats() {
  return "gif, webp, apng, mp4, webm, mkv";
}

RecordFormat defaultSwitchedRecordFormat() {
  return RecordFormat::mp4;
}

}  // namespace mode13::host
