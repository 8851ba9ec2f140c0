// A file's identity on Windows: its volume's serial number and its file index. Names are UTF-8
// (the program's code page, from its manifest); one still to be created is known by its full
// path, in one letter case, as the file system does not tell the cases apart.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "launcher/file_identity.h"

namespace mode13::launcher {

FileIdentity identityOf(const std::string& spelled) {
  // Opening for no access reads the identity of any file, even one open elsewhere; a folder
  // needs the backup flag.
  const HANDLE file =
      ::CreateFileA(spelled.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (known) {
      return {true,
              info.dwVolumeSerialNumber,
              (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
              {}};
    }
  }
  std::string place = spelled;
  const DWORD length = ::GetFullPathNameA(spelled.c_str(), 0, nullptr, nullptr);
  if (length > 0) {
    std::vector<char> full(length);
    if (::GetFullPathNameA(spelled.c_str(), length, full.data(), nullptr) < length) {
      place = full.data();
    }
  }
  std::transform(place.begin(), place.end(), place.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return {false, 0, 0, place};
}

}  // namespace mode13::launcher
