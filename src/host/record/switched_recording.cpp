// Recordings that F10 starts and stops during a window run: a name claimed in the folder, the
// file opened and encoded on the recording's own thread, the outcome reported on standard error.
#include "host/record/switched_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/text/quoting.h"

namespace mode13::host {

std::string recordingFileName(const std::tm& localTime, int attempt, RecordFormat format) {
  std::array<char, 64> name{};
  // tm_year counts from 1900 and tm_mon from 0: March 2025 is stored as 125 and 2, and printed as
  // 202503.
  std::snprintf(name.data(), name.size(), "mode13-%04d%02d%02d-%02d%02d%02d",
                localTime.tm_year + 1900, localTime.tm_mon + 1, localTime.tm_mday,
                localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  std::string result = name.data();
  if (attempt > 1) result += "-" + std::to_string(attempt);
  return result + "." + recordFormatName(format);
}

SwitchedRecording::SwitchedRecording(RecordSwitch& recordSwitch, RecordingSettings settings)
    : switch_(recordSwitch), settings_(std::move(settings)) {}

// Time 0 is raised by Recording::end() to the last frame's time. After endRun() nothing is left to
// stop or report.
SwitchedRecording::~SwitchedRecording() {
  if (current_) stopRecording(0);
  reportFinished(true);
}

void SwitchedRecording::onFrame(const PresentedFrame& frame,
                                std::shared_ptr<const CapturedFrame>& captured) {
  // The presses since the last frame, in order: a stop and a start make a new file at this
  // frame, a start and a stop nothing (no frame came between them).
  uint32_t toggles = switch_.takeToggles();
  if (toggles > 0 && current_) {
    stopRecording(frame.clockNs);
    --toggles;
  }
  if (toggles % 2 != 0) startRecording();
  if (current_ && current_->failed()) stopRecording(frame.clockNs);
  if (current_) {
    if (!captured) captured = captureFrame(frame);
    current_->addFrame(captured);
  }
  if (!stopped_.empty()) reportFinished(false);
}

void SwitchedRecording::stopAtEndOfRun(uint64_t endClockNs) {
  if (current_) stopRecording(endClockNs);
}

std::vector<Recording*> SwitchedRecording::completing() const {
  std::vector<Recording*> writing;
  if (current_) writing.push_back(current_.get());
  for (const auto& recording : stopped_) {
    if (!recording->done()) writing.push_back(recording.get());
  }
  return writing;
}

bool SwitchedRecording::endRun(uint64_t endClockNs) {
  // Moves the current recording into stopped_ first, so the waiting report below covers it too.
  stopAtEndOfRun(endClockNs);
  reportFinished(true);
  return !anyFailed_;
}

void SwitchedRecording::startRecording() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string& folder = settings_.path;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  // The name is claimed by creating the file exclusively, so two recordings in one second (or
  // another program's file) are never overwritten.
  std::string path;
  for (int attempt = 1; path.empty(); ++attempt) {
    const std::string candidate = prefix + recordingFileName(local, attempt, settings_.format);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      path = candidate;
    } else if (errno != EEXIST || attempt >= 10000) {
      const std::string reason = "cannot write " + quoted(candidate) + ": " + std::strerror(errno);
      std::fprintf(stderr, "mode13: recording failed: %s\n", reason.c_str());
      anyFailed_ = true;
      switch_.setFailed(reason);
      return;
    }
  }
  RecordingSettings settings = settings_;
  settings.path = path;
  current_ = std::make_unique<Recording>(settings);
  current_->start();
  ++filesChanged_;
  std::fprintf(stderr, "mode13: recording %s\n", path.c_str());
  switch_.setRecording(path);
}

void SwitchedRecording::stopRecording(uint64_t atClockNs) {
  current_->end(atClockNs);
  // The move leaves current_ null, which is how the other methods know that nothing is being
  // recorded.
  stopped_.push_back(std::move(current_));
  // This also clears an earlier failure from the title, so a new one must be set afterwards, as
  // reportFinished() does.
  switch_.setRecording("");
}

void SwitchedRecording::reportFinished(bool wait) {
  for (auto it = stopped_.begin(); it != stopped_.end();) {
    Recording& recording = **it;
    if (!wait && !recording.done()) {
      ++it;
      continue;
    }
    std::string error;
    if (recording.finish(&error)) {
      std::fprintf(stderr, "mode13: recorded %s\n", recording.settings().path.c_str());
    } else {
      // The title says so too, unless a newer recording is under way.
      std::fprintf(stderr, "mode13: recording failed: %s\n", error.c_str());
      anyFailed_ = true;
      if (!current_) switch_.setFailed(error);
    }
    if (const uint64_t dropped = recording.framesDropped(); dropped > 0) {
      std::fprintf(stderr, "mode13: %s misses %llu frames: its encoder fell behind\n",
                   recording.settings().path.c_str(), static_cast<unsigned long long>(dropped));
    }
    it = stopped_.erase(it);
    ++filesChanged_;
  }
}

}  // namespace mode13::host
