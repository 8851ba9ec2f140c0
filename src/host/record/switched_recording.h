// Recordings that F10 starts and stops during a window run, named by date and time in the current
// folder; driven on the program's thread from every presented frame.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/record/record_switch.h"
#include "host/record/recording.h"

namespace mode13::host {

// "mode13-20250314-153000.mp4"; from the second attempt on "-2", "-3", ... before the extension.
std::string recordingFileName(const std::tm& localTime, int attempt, RecordFormat format);

class SwitchedRecording {
 public:
  // `settings` gives the format, enlargement and pacing; its path is the folder ("" for the
  // current one).
  SwitchedRecording(RecordSwitch& recordSwitch, RecordingSettings settings);
  ~SwitchedRecording();

  // After each presented frame, on the program's thread; `captured` is its copy, made here when
  // still null and a recording needs one.
  void onFrame(const PresentedFrame& frame, std::shared_ptr<const CapturedFrame>& captured);
  // The run ended at this clock time: the recording under way is ended and goes on completing on
  // its own thread with the ones F10 stopped before.
  void stopAtEndOfRun(uint64_t endClockNs);
  // The recordings still being written (the one under way, and those stopped and not yet
  // complete), for the launcher's notice of the frames left and the files an ending leaves.
  std::vector<Recording*> completing() const;
  // Counts each file started and each stopped one that became complete.
  uint64_t filesChanged() const { return filesChanged_; }
  // Ends the run (as stopAtEndOfRun) and reports every file, complete when this returns. False
  // when any of the run's recordings failed.
  bool endRun(uint64_t endClockNs);

 private:
  void startRecording();
  void stopRecording(uint64_t atClockNs);
  void reportFinished(bool wait);

  RecordSwitch& switch_;
  RecordingSettings settings_;
  std::unique_ptr<Recording> current_;
  std::vector<std::unique_ptr<Recording>> stopped_;  // completing on their own threads
  bool anyFailed_ = false;
  uint64_t filesChanged_ = 0;
};

}  // namespace mode13::host
