// A file's identity on POSIX systems: its device and inode, following symbolic links as opening
// it would.
#include <sys/stat.h>

#include <filesystem>

#include "launcher/file_identity.h"

namespace mode13::launcher {

namespace {

namespace fs = std::filesystem;

// The folder resolved through every link and "..", or the path made absolute and normal when a
// part of it is missing (the writability check then refuses it, with the system's reason).
std::string resolvedFolder(const fs::path& folder) {
  std::error_code failed;
  const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, failed);
  if (failed) return folder.lexically_normal().string();
  const fs::path resolved = fs::weakly_canonical(absolute, failed);
  return (failed ? absolute.lexically_normal() : resolved).string();
}

}  // namespace

FileIdentity identityOf(const std::string& spelled) {
  fs::path path = spelled;
  // A dangling symbolic link is written through to its target, which may be named as well: follow
  // the links by hand, as the system would, to the name that will be created.
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      return {true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), {}};
    }
    std::error_code failed;
    if (!fs::is_symlink(fs::symlink_status(path, failed))) break;
    const fs::path target = fs::read_symlink(path, failed);
    if (failed) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return {false, 0, 0, (fs::path(resolvedFolder(path.parent_path())) / path.filename()).string()};
}

}  // namespace mode13::launcher
