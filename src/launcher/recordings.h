// The run's recordings as the launcher sets them up: the --record files, opened before the run,
// and in a window the recordings that F10 starts and stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/record/record_switch.h"
#include "host/record/recording.h"
#include "host/record/switched_recording.h"
#include "launcher/options.h"

namespace mode13::launcher {

// What --help adds in a build that lacks some recording formats or the terminal output (the
// Windows build): the options list every format and output, and this says which are refused.
// Empty for a build that has them all.
std::string buildLimitsText(bool terminalOutputBuilt);

class RunRecordings {
 public:
  // Opens every --record file with its encoder. On failure returns false with a one-line message
  // naming the file; nothing is left open.
  bool open(const LauncherOptions& options, const host::MachineOptions& machine,
            std::string* error);
  // F10 in the window records into the current folder in --record-format (mp4 by default).
  // False with a one-line message when the enlargement does not suit that format.
  bool enableSwitch(const LauncherOptions& options, const host::MachineOptions& machine,
                    std::string* error);
  host::RecordSwitch* recordSwitch() { return switched_ ? &switch_ : nullptr; }

  // Hands every presented frame to the recordings. A --record file that can no longer be written
  // ends the run through the program's own exit path (Esc held). filesChanged is called when F10
  // starts a file or one it stopped is complete.
  void attach(host::Machine& machine, std::function<void()> filesChanged = {});

  // After the run, at its end time: completes every file (F10's too). While some are still written,
  // whileWaiting is called about ten times a second with the frames left in them (it may end the
  // process). False when a --record file was not written or an F10 recording failed; the reasons
  // are on standard error.
  using WaitObserver = std::function<void(uint64_t framesLeft)>;
  bool finish(uint64_t endClockNs, const WaitObserver& whileWaiting = {});
  // The files, --record's and F10's (the one under way too), that are not complete yet.
  std::vector<std::string> incompletePaths() const;

 private:
  std::vector<host::Recording*> completing() const;

  std::vector<std::unique_ptr<host::Recording>> recordings_;
  host::RecordSwitch switch_;
  std::unique_ptr<host::SwitchedRecording> switched_;
  bool runEnded_ = false;
  uint64_t switchedFilesSeen_ = 0;
};

}  // namespace mode13::launcher
