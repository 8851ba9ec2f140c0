// Which frames a GIF shows and when: delays of at least 2 cs, each start within 1 cs of the
// machine clock.
#include "host/record/gif_timing.h"

#include <algorithm>

namespace mode13::host {
namespace {

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
int64_t ceilDiv(int64_t a, int64_t b) {
  return -floorDiv(-a, b);
}

}  // namespace

GifPlacement placeGifFrame(int64_t lastStartCs, int64_t frameNs, int64_t nextNs, bool final) {
  const int64_t earliest = std::max(lastStartCs + kShortestGifDelayCs,
                                    ceilDiv(frameNs - kNsPerCentisecond, kNsPerCentisecond));
  int64_t latest = floorDiv(frameNs + kNsPerCentisecond, kNsPerCentisecond);
  // Starting no later than 1 cs before the next frame leaves that frame a start within 1 cs of
  // its own time, so a frame that stays up is never crowded out by a brief one before it.
  if (!final) latest = std::min(latest, floorDiv(nextNs, kNsPerCentisecond) - 1);
  if (earliest <= latest) {
    const int64_t nearest = floorDiv(frameNs + kNsPerCentisecond / 2, kNsPerCentisecond);
    return {GifStep::show, std::clamp(nearest, earliest, latest)};
  }
  if (!final && nextNs - frameNs < kShortestGifDelayCs * kNsPerCentisecond) {
    return {GifStep::skip, 0};
  }
  return {GifStep::replace, lastStartCs};
}

int64_t gifEndCs(int64_t lastStartCs, int64_t endNs) {
  const int64_t nearest = floorDiv(endNs + kNsPerCentisecond / 2, kNsPerCentisecond);
  return std::max(nearest, lastStartCs + kShortestGifDelayCs);
}

}  // namespace mode13::host
