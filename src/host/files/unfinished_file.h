// A file that its writer could not finish is not left behind: a half PNG or an empty recording
// would pass for a good one.
#pragma once

#include <string>

namespace mode13::host {

// Removes the regular file at `path` (where a symbolic link points, the link staying where it
// was); a device, a FIFO and whatever else the path names are left alone.
void removeUnfinishedFile(const std::string& path);

}  // namespace mode13::host
