// The WebP writer's module (libwebp): its one entry, which the program looks up when it loads it.
#include "host/record/webp_writer.h"
#include "host/record/writer_modules.h"

extern "C" const mode13::host::WriterModule* mode13WebpWriterModule() {
  static const mode13::host::WriterModule module{MODE13_VERSION, nullptr,
                                                 &mode13::host::openWebpWriter};
  return &module;
}
