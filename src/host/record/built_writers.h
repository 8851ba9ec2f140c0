// The recording formats whose writers this build links: every format on Linux, GIF alone in the
// Windows build (which has no FFmpeg or libwebp). CMake picks the unit that says which.
#pragma once

#include <string>

#include "host/record/record_format.h"

namespace mode13::host {

bool recordFormatBuilt(RecordFormat format);

// The formats this build records, as a message lists them ("gif" or "gif, webp, ...").
const char* builtRecordFormats();

// Why a file of this format is refused: "this build cannot record mp4; it records only gif".
inline std::string notBuiltReason(RecordFormat format) {
  return std::string("this build cannot record ") + recordFormatName(format) +
         "; it records only " + builtRecordFormats();
}

// The format of F10's recordings when --record-format names none.
RecordFormat defaultSwitchedRecordFormat();

}  // namespace mode13::host
