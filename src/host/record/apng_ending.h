// The end of an APNG that could not be finished (the disk filled): cut back to the last whole
// frame and closed as a complete file, so that it plays up to there.
#pragma once

#include <cstdint>
#include <string>

namespace mode13::host {

// Cuts the file at `wholeBytes` (where the last whole frame ends), counts its frames into the
// animation control chunk and appends the image end. False when the file is no APNG that far or
// cannot be changed.
bool endApngAt(const std::string& path, uint64_t wholeBytes);

}  // namespace mode13::host
