// The video writer's module (FFmpeg): its one entry, which the program looks up when it loads it.
#include "host/record/video_writer.h"
#include "host/record/writer_modules.h"

extern "C" const mode13::host::WriterModule* mode13VideoWriterModule() {
  static const mode13::host::WriterModule module{MODE13_VERSION, &mode13::host::openVideoWriter,
                                                 nullptr};
  return &module;
}
