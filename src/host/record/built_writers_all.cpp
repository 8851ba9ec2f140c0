// Every recording format: the writers for GIF (giflib) and APNG (zlib) are linked in, WebP's
// (libwebp) and the video formats' (FFmpeg) are loaded from their modules (writer_modules.h).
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
