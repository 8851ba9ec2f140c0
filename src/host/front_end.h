// The seam between the machine and every front end (window, terminal, page, recorder, headless):
// the picture it shows, the input it takes and the waits at which it paces itself.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace mode13::host {

// The DAC holds 6 bits per component; shown on 8 bits the top bits are repeated into the low
// ones, so that 63 becomes 255 and black stays 0. Every front end, screenshot and recording
// expands the DAC this way.
constexpr uint8_t dacComponentTo8Bit(uint8_t value) {
  const auto six = static_cast<uint8_t>(value & 0x3F);
  return static_cast<uint8_t>((six << 2) | (six >> 4));
}

// The screen as a front end shows it: the VGA window through the DAC while the program is in
// mode 13h, the text screen (B800:0000, 80 x 25 character and attribute pairs) in mode 03h.
struct VideoPicture {
  uint8_t mode = 0x03;                  // 13h while the program shows graphics
  std::array<uint8_t, 64000> pixels{};  // the VGA window
  std::array<uint8_t, 768> dac{};       // 6-bit red, green, blue
  std::array<uint8_t, 4000> text{};     // the text screen's cells
  uint64_t frameNumber = 0;             // the presented frame it shows; 0 before the first
  bool paused = false;                  // the machine stands still at this picture
  uint64_t clockNs = 0;                 // the clock time at which it was shown
  // The wall time (std::chrono::steady_clock, in nanoseconds) at which that clock time fell due:
  // the paced machine clock's and the real clock's; a display chooses frames for its refreshes
  // by it. Under the unpaced machine clock, the wall time when it was shown.
  int64_t wallDueNs = 0;
};

// The picture right after a presented frame, as observers of every frame see it (screenshots,
// recordings). The pointers are valid during the call only.
struct PresentedFrame {
  uint64_t number = 0;              // from 1
  uint64_t clockNs = 0;             // clock time since program start
  double seconds = 0;               // the same, in seconds
  const uint8_t* pixels = nullptr;  // the 64000 bytes of the VGA window
  const uint8_t* dac = nullptr;     // 768 six-bit values
};

// What a user can ask of the machine itself, beside keys for the program.
enum class MachineControl {
  togglePause,  // stop the machine's clock where it is, or let it run on
  step,         // run until one more frame is presented, then stand still
  stepBack,     // go back to the frame before the one shown and stand still there (under the
                // machine clock only)
  rewind,       // play the run backwards from the frame shown, at its true speed, frame by frame
                // (each a step back), until stopRewind or the first frame
  stopRewind,   // stand still where the rewind has got to
};

// What a front end hands the machine each time the machine asks.
struct FrontEndInput {
  std::vector<uint8_t> keyBytes;         // set-1 scan-code bytes for port 60h, in order
  std::vector<MachineControl> controls;  // in the order the user gave them
  bool closeRequested = false;           // the user asked to leave (window closed, Ctrl+C)
  // A timeline's choice (the page's): stand still at this presented frame, at most the furthest
  // one the run has reached (0: none). While `previewOnly`, the run beyond it is kept, so that the
  // timeline can still go there (it is being dragged); otherwise the run forks there, as at a step
  // back.
  uint64_t standAtFrame = 0;
  bool previewOnly = false;
  // Events of the front end's own for the trace, in order ("display ...", "refresh ...").
  std::vector<std::string> traceEvents;
};

// A front end as the machine sees it. Every call comes on the program's thread; a front end
// that runs elsewhere (the window's event loop) hands over through DisplayLink.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The screen changed: after every presented frame, and at an emulated retrace when a clear, a
  // mode change or a palette made it differ from what was last shown.
  virtual void show(const VideoPicture& picture) = 0;

  // Input that arrived since the last call, appended to `input`. Asked about once per
  // millisecond of clock time, and every few milliseconds of wall time while paused.
  virtual void collectInput(FrontEndInput& input) = 0;

  // The real clock has nothing due before `until`. The desktop sleeps; a front end that cannot
  // block (a browser page) yields to its event loop instead. Returning early is allowed.
  virtual void pace(std::chrono::steady_clock::time_point until) {
    std::this_thread::sleep_until(until);
  }

  // Under the paced machine clock, with its time at reachedNs: how far the machine's time may go
  // before it asks again. A front end whose display's refreshes drive the machine's time (smooth
  // motion) answers, and the machine waits through pace until the answer lets it on; the rest
  // let wall time pace it (no limit).
  virtual uint64_t machineTimeAllowed(uint64_t reachedNs) {
    (void)reachedNs;
    return UINT64_MAX;
  }

  // Something the user asked for cannot be done, said once in a short sentence (a step back under
  // the real clock). A window puts it in its title, a terminal in its title and again once it is
  // given back, a page in its message line.
  virtual void notice(const std::string& text) { (void)text; }
};

}  // namespace mode13::host
