// The run's recordings as the launcher sets them up: --record files opened before the run, F10's
// recordings in a window, and the run ended early when a file can no longer be written.
#include "launcher/recordings.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "host/record/built_writers.h"
#include "host/text/quoting.h"
#include "launcher/standard_streams.h"

namespace mode13::launcher {
namespace {

using namespace mode13::host;

RecordingSettings settingsFor(const LauncherOptions& options, const MachineOptions& machine,
                              RecordFormat format) {
  RecordingSettings settings;
  settings.format = format;
  settings.scale = options.recordScaleGiven ? options.recordScale : defaultRecordScale(format);
  // The CRT look's scanlines need room: a video format that keeps the picture itself by default
  // (lossless MKV) is enlarged as the lossy ones are, unless --record-scale says otherwise.
  if (!options.recordScaleGiven && options.recordLook == Look::crt &&
      recordFormatEnlarges(format)) {
    settings.scale = std::max(settings.scale, kDefaultRecordScale);
  }
  settings.look = options.recordLook;
  settings.framesPerSecond = machine.framesPerSecond;
  settings.waitWhenBehind = machine.clock == ClockKind::machine;
  return settings;
}

}  // namespace

std::string buildLimitsText(bool terminalOutputBuilt) {
  bool everyFormat = true;
  for (const RecordFormat format : {RecordFormat::gif, RecordFormat::webp, RecordFormat::apng,
                                    RecordFormat::mp4, RecordFormat::webm, RecordFormat::mkv}) {
    everyFormat = everyFormat && recordFormatBuilt(format);
  }
  if (everyFormat && terminalOutputBuilt) return "";
  std::string text = "This build";
  if (!everyFormat) {
    text += std::string(" records only ") + builtRecordFormats() + " (F10 too, by default " +
            recordFormatName(defaultSwitchedRecordFormat()) + ")";
  }
  if (!terminalOutputBuilt)
    text += std::string(everyFormat ? "" : " and") + " has no terminal output";
  return text + "; what it lacks is refused with a one-line error, status 2.";
}

bool RunRecordings::open(const LauncherOptions& options, const MachineOptions& machine,
                         std::string* error) {
  for (const std::string& path : options.recordings) {
    RecordingSettings settings = settingsFor(options, machine, *recordFormatForPath(path));
    settings.path = path;
    if (!recordFormatBuilt(settings.format)) {
      *error = "--record " + quoted(path) + ": " + notBuiltReason(settings.format);
      recordings_.clear();
      return false;
    }
    auto recording = std::make_unique<Recording>(settings);
    std::string why;
    if (!recording->open(&why)) {
      *error = "--record: " + why;
      recordings_.clear();
      return false;
    }
    recordings_.push_back(std::move(recording));
  }
  return true;
}

bool RunRecordings::enableSwitch(const LauncherOptions& options, const MachineOptions& machine,
                                 std::string* error) {
  RecordingSettings settings =
      settingsFor(options, machine, options.recordFormat.value_or(defaultSwitchedRecordFormat()));
  if (!recordFormatBuilt(settings.format)) {
    *error = std::string("--record-format ") + recordFormatName(settings.format) +
             ": this build cannot record it; it records only " + builtRecordFormats();
    return false;
  }
  settings.path = "";  // the current folder
  if (const std::string problem = recordSettingsProblem(settings); !problem.empty()) {
    *error = std::string("--record-scale ") + std::to_string(settings.scale) +
             " does not suit F10's recordings: " + problem + " (see --record-format)";
    return false;
  }
  switched_ = std::make_unique<SwitchedRecording>(switch_, settings);
  return true;
}

void RunRecordings::attach(Machine& machine, std::function<void()> filesChanged) {
  if (recordings_.empty() && !switched_) return;
  machine.onFramePresented([this, &machine, filesChanged](const PresentedFrame& frame) {
    std::shared_ptr<const CapturedFrame> captured;
    if (!recordings_.empty()) captured = captureFrame(frame);
    for (auto& recording : recordings_) {
      recording->addFrame(captured);
      if (recording->failed() && !runEnded_) {
        runEnded_ = true;
        machine.holdEscNow();
      }
    }
    if (!switched_) return;
    switched_->onFrame(frame, captured);
    if (switched_->filesChanged() != switchedFilesSeen_) {
      switchedFilesSeen_ = switched_->filesChanged();
      if (filesChanged) filesChanged();
    }
  });
}

std::vector<Recording*> RunRecordings::completing() const {
  std::vector<Recording*> writing;
  for (const auto& recording : recordings_) {
    if (!recording->done()) writing.push_back(recording.get());
  }
  if (switched_) {
    for (Recording* recording : switched_->completing()) writing.push_back(recording);
  }
  return writing;
}

std::vector<std::string> RunRecordings::incompletePaths() const {
  std::vector<std::string> paths;
  for (const Recording* recording : completing()) paths.push_back(recording->settings().path);
  return paths;
}

bool RunRecordings::finish(uint64_t endClockNs, const WaitObserver& whileWaiting) {
  bool allWritten = true;
  for (auto& recording : recordings_) recording->end(endClockNs);
  if (switched_) switched_->stopAtEndOfRun(endClockNs);
  while (whileWaiting) {
    const std::vector<Recording*> writing = completing();
    if (writing.empty()) break;
    uint64_t framesLeft = 0;
    for (Recording* recording : writing) framesLeft += recording->framesLeft();
    whileWaiting(framesLeft);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (auto& recording : recordings_) {
    std::string error;
    if (!recording->finish(&error)) {
      allWritten = false;
      writeStandardStream(STDERR_FILENO, "mode13: --record: " + error + "\n");
    }
    if (const uint64_t dropped = recording->framesDropped(); dropped > 0) {
      writeStandardStream(STDERR_FILENO, "mode13: --record: " + quoted(recording->settings().path) +
                                             " misses " + std::to_string(dropped) +
                                             " frames: its encoder fell behind\n");
    }
  }
  recordings_.clear();
  // A failed F10 recording ends in the same status as a failed --record file.
  if (switched_ && !switched_->endRun(endClockNs)) allWritten = false;
  return allWritten;
}

}  // namespace mode13::launcher
