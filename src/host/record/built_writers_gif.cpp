// A build that records GIF alone (the Windows build: giflib, but no FFmpeg, libwebp or the APNG
// writer's file). The writers it lacks, and the loader of their modules, are not linked; these
// take their place and say what the build has, should a caller reach them past
// recordFormatBuilt.
#include <string>

#include "host/record/apng_writer.h"
#include "host/record/built_writers.h"
#include "host/record/writer_modules.h"

namespace mode13::host {

bool recordFormatBuilt(RecordFormat format) {
  return format == RecordFormat::gif;
}

const char* builtRecordFormats() {
  return "gif";
}

RecordFormat defaultSwitchedRecordFormat() {
  return RecordFormat::gif;
}

std::unique_ptr<FrameWriter> openVideoWriterFromModule(const std::string&,
                                                       const VideoSettings& settings,
                                                       std::string* error) {
  if (error) *error = notBuiltReason(settings.format);
  return nullptr;
}

std::unique_ptr<FrameWriter> openApngWriter(const std::string&, uint32_t, std::string* error) {
  if (error) *error = notBuiltReason(RecordFormat::apng);
  return nullptr;
}

std::unique_ptr<FrameWriter> openWebpWriterFromModule(const std::string&, uint32_t,
                                                      std::string* error) {
  if (error) *error = notBuiltReason(RecordFormat::webp);
  return nullptr;
}

}  // namespace mode13::host
