// Which frames a GIF shows and when. GIF delays are whole hundredths of a second (cs), and
// browsers and most players show a delay below 2 cs as 10 cs, so every delay here is at least
// 2 cs; each frame shown starts within 1 cs of its time on the machine, so the GIF never drifts.
#pragma once

#include <cstdint>

namespace mode13::host {

inline constexpr int64_t kNsPerCentisecond = 10'000'000;
inline constexpr int64_t kShortestGifDelayCs = 2;
inline constexpr int64_t kLongestGifDelayCs = 65535;  // the field's 16 bits

enum class GifStep {
  show,     // the frame is shown from startCs on; the frame shown before it ends there
  skip,     // the frame is on the machine's screen too briefly to be shown
  replace,  // the frame takes the place of the frame shown last, at that frame's start
};

struct GifPlacement {
  GifStep step = GifStep::skip;
  int64_t startCs = 0;
};

// Places one frame, given the start of the frame shown last (the first frame is shown from 0),
// this frame's time and the next frame's time (or the end of the recording, for the final frame)
// in ns since the first frame. A frame starts at the nearest cs that keeps 2 cs after the last
// start and still leaves room for the next frame within 1 cs of its time; a frame that gets no
// such start is skipped when the next one follows within 2 cs, and otherwise (a frame that
// stays up) replaces the last one, whose start is then within 1 cs of its own time too.
GifPlacement placeGifFrame(int64_t lastStartCs, int64_t frameNs, int64_t nextNs, bool final);

// The end of the last frame shown: the end of the recording to the nearest cs, at least 2 cs
// after that frame's start.
int64_t gifEndCs(int64_t lastStartCs, int64_t endNs);

}  // namespace mode13::host
