// The hand-over between the machine, on the program's thread, and a front end that runs on a
// thread of its own (the window, the terminal): the recent pictures one way, with the choice of
// the one for each display refresh; scan-code bytes, pause and step requests, close requests,
// trace events and, for smooth motion, how far the machine's time may go, the other; and the
// machine's notices to the user.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/refresh_pacing.h"

namespace mode13::host {

class DisplayLink : public FrontEnd {
 public:
  // ---- machine side
  void show(const VideoPicture& picture) override;
  void collectInput(FrontEndInput& input) override;
  // Sleeps until then, or until the next refresh when the refreshes drive the machine's time.
  void pace(std::chrono::steady_clock::time_point until) override;
  uint64_t machineTimeAllowed(uint64_t reachedNs) override;
  void notice(const std::string& text) override;
  void markFinished();

  // ---- front-end side
  // Copies the newest picture when it is newer than the one the caller last took.
  bool takePicture(VideoPicture& out, uint64_t& lastGeneration);
  // The motion the display allows; smooth: from now on its refreshes drive the machine's time.
  void setMotion(const MotionPlan& plan);
  // The refreshes no longer drive the machine's time (the display is gone).
  void stopDriving();
  // A refresh: copies the picture it shows when it differs from the one the caller last took,
  // and says which presented frame that is.
  bool takePictureFor(const Refresh& refresh, VideoPicture& out, uint64_t& lastGeneration,
                      uint64_t* frame);
  void pushKeyBytes(const std::vector<uint8_t>& bytes);
  void pushControl(MachineControl control);
  void pushTraceEvent(std::string event);
  void requestClose();
  // The notices since the last call, oldest first.
  std::vector<std::string> takeNotices();
  bool finished();

 private:
  struct Shown {
    VideoPicture picture;
    uint64_t generation = 0;
  };

  std::mutex mutex_;
  std::condition_variable refreshed_;
  std::deque<Shown> pictures_;  // the recent ones, oldest first
  uint64_t generation_ = 0;
  FrameChooser chooser_;
  bool driving_ = false;
  uint64_t refreshes_ = 0;
  std::vector<uint8_t> keyBytes_;
  std::vector<MachineControl> controls_;
  std::vector<std::string> traceEvents_;
  std::vector<std::string> notices_;
  bool closeRequested_ = false;
  bool finished_ = false;
};

}  // namespace mode13::host
