// What identifies a file the launcher will write, however it was spelled: the system's own
// identity when the file exists, else the place it would be created. file_identity_posix.cpp
// and file_identity_windows.cpp say it for each system (chosen in CMake).
#pragma once

#include <cstdint>
#include <string>

namespace mode13::launcher {

struct FileIdentity {
  bool exists = false;
  // Of an existing file: the device and the inode (POSIX), the volume and the file index (Windows).
  uint64_t volume = 0;
  uint64_t index = 0;
  // Of one still to be created: the folder it would be made in, resolved, and its name.
  std::string place;

  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? volume == other.volume && index == other.index : place == other.place;
  }
};

FileIdentity identityOf(const std::string& spelled);

}  // namespace mode13::launcher
