// The page backend: the front end that a browser page gives the machine. It keeps the newest
// picture as RGBA for the page to draw, hands the page's key bytes, pause, step and rewind
// requests and its timeline's choices to the machine, pauses it while the page is hidden, and
// gives the browser its turns: at the real clock's naps, and paced against wall time under the
// machine clock, which never naps.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "host/front_end.h"
#include "host/machine.h"
#include "host/page/page_pacing.h"
#include "host/refresh_pacing.h"
#include "host/window/picture_convert.h"

namespace mode13::host {

// What the browser provides: its clock and its two ways of waiting. Both waits let the page's
// events run; both may return early.
struct PageHost {
  uint64_t (*wallNs)() = nullptr;       // monotonic wall time
  void (*wait)(uint64_t ns) = nullptr;  // about that long; 0 is one turn of the event loop
  void (*waitUntilSeen)() = nullptr;    // until the page is no longer hidden
  void (*pictureChanged)() = nullptr;   // a new picture to draw (none: the page looks for one)
};

class PageFrontEnd : public FrontEnd {
 public:
  PageFrontEnd(const PageHost& host, ClockKind clock);

  // The machine whose clock time is paced under the machine clock.
  void watchMachine(const Machine* machine) { machine_ = machine; }
  // How the frames (at most framesPerSecond, 0: no limit) meet the page's refreshes, and whether
  // the trace gets the display's events.
  void setMotion(Motion asked, bool traceDisplay, uint32_t framesPerSecond) {
    asked_ = asked, traceDisplay_ = traceDisplay, framesPerSecond_ = framesPerSecond;
  }

  // ---- machine side
  void show(const VideoPicture& picture) override;
  void collectInput(FrontEndInput& input) override;
  void pace(std::chrono::steady_clock::time_point until) override;

  // ---- page side
  // Set-1 bytes in order. A key let go within two presented frames of its press being handed
  // over (a click, an on-screen key, a script: down and up in one moment) has its release, and
  // every byte behind it, held back until then, as the program tests its keys once a frame; or,
  // while the program presents nothing (it waits for the key to come up), for 0.1 s of clock time.
  void pushKeyBytes(const uint8_t* bytes, size_t count);
  // Pause, step, step back and rewind as the user asks for them: the machine's own.
  void pushControl(MachineControl control) { requests_.push_back({control, 0, false}); }
  // The timeline's choice: stand still at this frame, only to look at it (`preview`, while it is
  // dragged) or forking the run there. A newer choice replaces one not yet handed over, and every
  // request waits while the machine runs on to a frame, so that a drag shows a frame after each
  // run on rather than starting each again.
  void standAt(uint64_t frame, bool preview);
  // The clock time of the furthest frame's picture: the run's length in seconds.
  uint64_t furthestClockNs() const { return furthestClockNs_; }
  // What the machine last said could not be done, for the page's message line.
  void notice(const std::string& text) override { notice_ = text; }
  const std::string& lastNotice() const { return notice_; }
  // While the page is hidden the machine is paused (unless the user has paused it already), and
  // once it stands still it waits for the page to be seen again without polling.
  void setHidden(bool hidden);
  bool hidden() const { return hidden_; }
  bool paused() const { return latest_.paused; }
  // An animation frame of the page at this time (milliseconds, as the browser stamps it): from
  // the first one on, the picture drawn is the one this refresh shows (until then, the newest).
  // True when it changed.
  bool refresh(double timestampMs);
  // The picture to draw.
  const VideoPicture& picture() const { return picture_; }
  // The picture as 320 x 200 pixels of red, green, blue and alpha bytes.
  const uint8_t* rgba() const { return reinterpret_cast<const uint8_t*>(rgba_.data()); }
  uint64_t generation() const { return generation_; }
  // The newest presented frame when key bytes were last handed to the machine: the first frame
  // after it is the first that can show their effect.
  uint64_t keyFrame() const { return keyFrame_; }
  // How many times key bytes have been handed to the machine.
  uint64_t keyHandOvers() const { return keyHandOvers_; }

 private:
  void giveTurn(PaceStep step);
  bool handOverRequests(FrontEndInput& input);
  void handOverKeyBytes(std::vector<uint8_t>& out);
  uint64_t clockNs() const;
  // Before the first refresh, while hidden (nobody sees the refreshes) and while the machine
  // stands still (the picture it stands at is what the user looks at), the newest picture is
  // drawn at once.
  bool followsNewest() const { return !refreshed_ || hidden_ || latest_.paused; }
  void draw(const VideoPicture& picture);
  void learnRate(int64_t refreshNs);
  void waitForRefreshes(uint64_t machineNs);

  PageHost host_;
  ClockKind clock_;
  const Machine* machine_ = nullptr;
  PagePacer pacer_;
  std::string notice_;
  bool hidden_ = false;
  bool pausedForHiding_ = false;
  std::vector<uint8_t> keyBytes_;
  // Per key (the extended ones from 80h), while it is down: the presented frame and the clock
  // time when its press was handed over.
  struct Press {
    uint64_t frame = 0;
    uint64_t clockNs = 0;
  };
  std::array<std::optional<Press>, 256> pressed_{};
  uint64_t lastFrameClockNs_ = 0;
  // The user's requests, in order: a control, or a timeline's frame to stand at (standAt != 0).
  struct Request {
    MachineControl control = MachineControl::togglePause;
    uint64_t standAt = 0;
    bool preview = false;
  };
  std::deque<Request> requests_;
  uint64_t furthestClockNs_ = 0;
  uint64_t keyFrame_ = 0;
  uint64_t keyHandOvers_ = 0;
  VideoPicture latest_;   // the newest the machine showed
  VideoPicture picture_;  // the one drawn
  std::deque<VideoPicture> recent_;
  Motion asked_ = Motion::trueSpeed;
  uint32_t framesPerSecond_ = displayRefreshFps;
  bool traceDisplay_ = false;
  bool refreshed_ = false;             // the page has called refresh
  bool driving_ = false;               // smooth: the refreshes drive the machine's time
  std::vector<int64_t> refreshTimes_;  // the first ones, to measure the rate
  bool rateKnown_ = false;
  RefreshClock refreshClock_;
  FrameChooser chooser_;
  int64_t firstRefreshNs_ = -1;
  std::vector<std::string> traceEvents_;
  PictureConverter converter_;
  std::array<uint32_t, 320 * 200> rgba_{};
  uint64_t generation_ = 0;
};

}  // namespace mode13::host
