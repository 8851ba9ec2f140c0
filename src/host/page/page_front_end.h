// The page backend: the front end that a browser page gives the machine. It keeps the newest
// picture as RGBA for the page to draw, hands the page's key bytes to the machine, and gives the
// browser its turns: at the real clock's naps, paced against wall time under the machine clock,
// and for as long as the page is hidden.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/front_end.h"
#include "host/machine.h"
#include "host/page/page_pacing.h"
#include "host/window/picture_convert.h"

namespace mode13::host {

// What the browser provides: its clock and its two ways of waiting. Both waits let the page's
// events run; both may return early.
struct PageHost {
  uint64_t (*wallNs)() = nullptr;       // monotonic wall time
  void (*wait)(uint64_t ns) = nullptr;  // about that long; 0 is one turn of the event loop
  void (*waitUntilSeen)() = nullptr;    // until the page is no longer held (hidden or paused)
};

class PageFrontEnd : public FrontEnd {
 public:
  PageFrontEnd(const PageHost& host, ClockKind clock);

  // The machine whose clock time is paced under the machine clock.
  void watchMachine(const Machine* machine) { machine_ = machine; }

  // ---- machine side
  void show(const VideoPicture& picture) override;
  void collectInput(FrontEndInput& input) override;
  void pace(std::chrono::steady_clock::time_point until) override;
  std::chrono::nanoseconds takeHeldTime() override;

  // ---- page side
  void pushKeyBytes(const uint8_t* bytes, size_t count);
  // While held (the tab hidden, or paused) the machine stands still at its next wait.
  void setHeld(bool held) { held_ = held; }
  bool held() const { return held_; }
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
  void holdWhileHeld();

  PageHost host_;
  ClockKind clock_;
  const Machine* machine_ = nullptr;
  PagePacer pacer_;
  bool held_ = false;
  std::chrono::nanoseconds heldTime_{0};
  std::vector<uint8_t> keyBytes_;
  uint64_t keyFrame_ = 0;
  uint64_t keyHandOvers_ = 0;
  VideoPicture picture_;
  PictureConverter converter_;
  std::array<uint32_t, 320 * 200> rgba_{};
  uint64_t generation_ = 0;
};

}  // namespace mode13::host
