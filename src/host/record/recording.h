// One recording: a file being written from the presented frames, on a thread of its own, so that
// encoding stays off the program's pacing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/front_end.h"
#include "host/look/look.h"
#include "host/record/frame_writer.h"
#include "host/record/record_format.h"

namespace mode13::host {

struct RecordingSettings {
  std::string path;
  RecordFormat format = RecordFormat::mp4;
  int scale = kDefaultRecordScale;  // the video formats' enlargement
  Look look = Look::sharp;          // the video formats' look (the animated images stay exact)
  uint32_t framesPerSecond = 70;    // the machine's pacing
  // Under the machine clock the program waits for a recording that falls behind: nothing on the
  // machine changes, and no frame is lost. Under the real clock it must not wait, so a frame that
  // finds the queue full is left out of the recording instead (and counted).
  bool waitWhenBehind = true;
};

// Checks what can be checked without a file: the enlargement for the format. Empty when fine.
std::string recordSettingsProblem(const RecordingSettings& settings);

class Recording {
 public:
  explicit Recording(RecordingSettings settings);
  ~Recording();  // ends the recording at the last frame and waits for the file
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Opens the file and its encoder on the calling thread and starts the recording's thread.
  bool open(std::string* error);
  // Starts the recording's thread, which opens the file itself (F10: no wait on the program's
  // thread); a failure then shows in failed() and finish().
  void start();

  // On the program's thread, after each presented frame: the frame is copied for the recording.
  void addFrame(const PresentedFrame& frame);
  void addFrame(std::shared_ptr<const CapturedFrame> frame);

  // No more frames: the last one lasts until this clock time. The file is completed on the
  // recording's thread.
  void end(uint64_t endClockNs);
  // Ends (at the last frame, unless end() was called) and waits until the file is complete.
  // False, with the reason, when the file could not be written.
  bool finish(std::string* error);

  bool failed() const { return failed_.load(); }  // any thread
  bool done() const { return done_.load(); }      // the file is complete or abandoned
  uint64_t framesDropped() const { return dropped_.load(); }
  // Frames still to be written: those queued and the one being encoded (any thread).
  uint64_t framesLeft();
  const RecordingSettings& settings() const { return settings_; }

 private:
  void run();
  bool openWriter(std::string* error);

  RecordingSettings settings_;
  std::unique_ptr<FrameWriter> writer_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const CapturedFrame>> queue_;
  bool ended_ = false;
  uint64_t endClockNs_ = 0;
  uint64_t lastClockNs_ = 0;
  uint64_t framesAdded_ = 0;
  std::string error_;

  std::atomic<bool> failed_{false};
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> dropped_{0};
};

// A copy of a presented frame that several recordings can share.
std::shared_ptr<const CapturedFrame> captureFrame(const PresentedFrame& frame);

}  // namespace mode13::host
