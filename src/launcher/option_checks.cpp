// What the options ask of the world beyond their own values, checked before anything runs: the
// key script files read, the output files writable (and left as they were), a headless run that
// its script would leave standing still, and options that can have no effect with the output the
// run meets.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/text/quoting.h"
#include "launcher/input_log_header.h"
#include "launcher/options.h"
#include "launcher/output_files.h"

namespace mode13::launcher {

namespace {

using namespace mode13::host;

// Whether a file can be written there, checked before the program starts. A symbolic link is
// followed and kept, and a file created for the check is removed again. A recording goes back in
// its file to finish it, so a FIFO or a socket is refused for one instead of being opened, which
// would wait for a reader for ever; a stream (the trace, a screenshot) may go into one.
bool checkWritable(const std::string& option, const std::string& path, bool mustSeek,
                   std::string* error) {
  struct stat info {};
  const bool existed = ::stat(path.c_str(), &info) == 0;
  if (existed && S_ISDIR(info.st_mode)) {
    *error = option + ": " + quoted(path) + " is a directory";
    return false;
  }
  if (existed && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
    if (!mustSeek) return true;  // opened when the run starts
    *error = option + ": " + quoted(path) + " is a " +
             (S_ISFIFO(info.st_mode) ? "FIFO" : "socket") +
             ": a recording goes back in its file to finish it, so it must be a regular file";
    return false;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd == -1) {
    *error = option + ": cannot write " + quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  // The file that was created, where a link pointed: the link itself stays.
  std::string created;
  if (!existed) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      created = real;
      std::free(real);
    }
  }
  ::close(fd);
  if (!existed) ::unlink(created.empty() ? path.c_str() : created.c_str());
  return true;
}

// The 4:2:0 formats keep a chroma sample per 2 x 2 output pixels: only an even enlargement keeps
// each inside one source pixel.
bool checkRecordScale(RecordFormat format, int scale, std::string* error) {
  if (!recordFormatHalvesChroma(format) || scale % 2 == 0) return true;
  *error = std::string("--record-scale: ") + recordFormatName(format) +
           " keeps colour at half resolution, so its enlargement must be even, not " +
           std::to_string(scale);
  return false;
}

// The scripted pause or step after which the machine would stand still for good, taking them
// in order (a pause toggles, a step leaves it paused); null when it runs on after the last, or
// when an input log is replayed: headless, the machine runs on once a log's inputs are used up.
// *startsPaused says that it stands still from its first frame with nothing scripted after.
const ScriptedKeys* lastPauseForGood(const LauncherOptions& o, bool* startsPaused) {
  bool paused = o.startPaused;
  const ScriptedKeys* last = nullptr;
  for (const ScriptedKeys& event : o.keys) {
    if (event.door) return nullptr;
    if (!event.control) continue;
    paused = *event.control == MachineControl::step || !paused;
    last = &event;
  }
  *startsPaused = paused && last == nullptr;
  return paused ? last : nullptr;
}

// A key script file is read whole; one that is not a regular file (a directory, a device that
// never ends) is refused rather than read for ever. One too large is refused by its size before
// a byte is read; a stream that has no size (a FIFO, standard input) is read no further than that
// size, into no more memory.
bool readKeyFile(const std::string& path, std::string* text, std::string* error) {
  constexpr size_t largestKeyFile = 64u << 20;
  constexpr char tooLarge[] = "it is larger than 64 MiB";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = "it is a directory";
    return false;
  }
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > largestKeyFile) {
    *error = tooLarge;
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  // A stream's room is set aside at once, of which only what is read takes memory: grown by
  // doubling, the text would take twice the largest on its way there.
  text->reserve(S_ISREG(info.st_mode) ? static_cast<size_t>(info.st_size) : largestKeyFile);
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (text->size() + n > largestKeyFile) {
      std::fclose(file);
      *error = tooLarge;
      return false;
    }
    text->append(chunk, n);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) *error = "a read failed";
  return !failed;
}

}  // namespace

bool checkNotPausedForever(const LauncherOptions& o, std::string* error) {
  // With a key file still to read, the check waits for its events (loadKeyFiles).
  if (!o.output || *o.output != "headless" || (!o.keyFiles.empty() && !o.keyFilesRead)) {
    return true;
  }
  bool startsPaused = false;
  const ScriptedKeys* last = lastPauseForGood(o, &startsPaused);
  if (startsPaused) {
    *error =
        "--start-paused: the run would stand still after its first frame for ever: headless, "
        "nothing can resume it (add a pause to the key script, such as --keys f1:pause)";
    return false;
  }
  if (last == nullptr) return true;
  // Whether the run gets there before it ends cannot be known before it runs.
  *error = "--keys: should the run reach " + quoted(keyScriptText({*last})) +
           ", it would stand still for ever: headless, nothing after it resumes it (end the key "
           "script with a pause)";
  return false;
}

bool loadKeyFiles(LauncherOptions* options, std::string* error) {
  std::vector<KeyFileHeader> headers;
  for (const std::string& path : options->keyFiles) {
    std::string text;
    std::string why;
    if (!readKeyFile(path, &text, &why)) {
      *error = "--keys: cannot read " + quoted(path) + ": " + why;
      return false;
    }
    std::vector<ScriptedKeys> events;
    if (!parseKeyScriptFile(text, &events, &why)) {
      *error = escapeControls("--keys: " + quoted(path) + " " + why);
      return false;
    }
    options->keys.insert(options->keys.end(), events.begin(), events.end());
    headers.push_back({path, headerRunOptions(text)});
  }
  options->keyFilesRead = true;
  // Held against the whole run, scripted keys of every file and of the command line included.
  return matchInputLogHeaders(headers, options, error) && checkNotPausedForever(*options, error);
}

bool checkOutputFiles(const LauncherOptions& o, std::string* error) {
  // Before any file is tried, since trying one may create it.
  if (!checkDistinctFiles(outputFiles(o), error)) return false;
  if (o.trace && *o.trace != "-" && !checkWritable("--trace", *o.trace, false, error)) return false;
  if (o.saveKeys && !checkWritable("--save-keys", *o.saveKeys, false, error)) return false;
  for (const auto& [frame, file] : o.screenshots) {
    if (!checkWritable("--screenshot", file, false, error)) return false;
  }
  for (const std::string& file : o.recordings) {
    if (!checkRecordScale(*recordFormatForPath(file), o.recordScale, error)) return false;
    if (!checkWritable("--record", file, true, error)) return false;
  }
  if (o.recordFormat && !checkRecordScale(*o.recordFormat, o.recordScale, error)) return false;
  return true;
}

std::vector<std::string> optionsWithoutEffect(const LauncherOptions& o, const std::string& output,
                                              RecordFormat switchedDefault) {
  std::vector<std::string> warnings;
  const bool window = output == "window";
  if (o.recordFormat && !window) {
    warnings.push_back(
        "--record-format has no effect: it is the format of the window's F10 recordings, and "
        "this run has no window (--output " +
        output + ")");
  }
  bool enlarged = window && recordFormatEnlarges(o.recordFormat.value_or(switchedDefault));
  for (const std::string& file : o.recordings) {
    enlarged = enlarged || recordFormatEnlarges(*recordFormatForPath(file));
  }
  if (o.recordScaleGiven && !enlarged) {
    warnings.push_back(
        "--record-scale has no effect: it enlarges video recordings (mp4, webm, mkv), and "
        "this run makes none");
  }
  if (o.recordLook != Look::sharp && !enlarged) {
    warnings.push_back(
        "--record-look has no effect: it is the look of video recordings (mp4, webm, mkv), and "
        "this run makes none");
  }
  if (o.lookGiven && !window) {
    warnings.push_back(
        "--look has no effect: it is the look of the window, and this run has "
        "no window (--output " +
        output + ")");
  }
  return warnings;
}

}  // namespace mode13::launcher
