// The writers of WebP (libwebp) and of the video formats (FFmpeg) live in modules of their own,
// which the program loads when a recording in one of their formats opens: a run that records
// neither never loads those libraries, and one that cannot be loaded refuses only its formats.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/record/frame_writer.h"
#include "host/record/video_writer.h"

namespace mode13::host {

using OpenVideoWriter = std::unique_ptr<FrameWriter>(const std::string& path,
                                                     const VideoSettings& settings,
                                                     std::string* error);
using OpenWebpWriter = std::unique_ptr<FrameWriter>(const std::string& path,
                                                    uint32_t framesPerSecond, std::string* error);

// What a module's one entry returns: the opener of its writer (the other one null). The program
// and its modules are built together and pass C++ types between them; `version` is the build's,
// so that a module left by another version is refused instead of called.
struct WriterModule {
  const char* version;
  OpenVideoWriter* openVideo;
  OpenWebpWriter* openWebp;
};
using WriterModuleEntry = const WriterModule*();

// The entries, as the loader looks them up.
inline constexpr char kWebpModuleEntry[] = "mode13WebpWriterModule";
inline constexpr char kVideoModuleEntry[] = "mode13VideoWriterModule";

// The program's side: the writer from its module, which is loaded at the first call and stays
// loaded. Nothing on failure, with the reason in *error ("cannot load ... : libavcodec.so.59:
// cannot open shared object file"), as for a file that cannot be written.
std::unique_ptr<FrameWriter> openVideoWriterFromModule(const std::string& path,
                                                       const VideoSettings& settings,
                                                       std::string* error);
std::unique_ptr<FrameWriter> openWebpWriterFromModule(const std::string& path,
                                                      uint32_t framesPerSecond, std::string* error);

}  // namespace mode13::host
