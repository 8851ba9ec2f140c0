// The files that a run writes and the check that each is named once: two writers into one file
// interleave into garbage (two recordings) or leave only the last one's (a screenshot over a
// recording), whatever spelling each was given.
#include "launcher/output_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "host/quoting.h"

namespace mode13::launcher {

namespace {

namespace fs = std::filesystem;

// What identifies a file: its device and inode when it exists, else the folder it would be made
// in, resolved, and its name.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string place;

  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : place == other.place;
  }
};

// The folder resolved through every link and "..", or the path made absolute and normal when a
// part of it is missing (the writability check then refuses it, with the system's reason).
std::string resolvedFolder(const fs::path& folder) {
  std::error_code failed;
  const fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, failed);
  if (failed) return folder.lexically_normal().string();
  const fs::path resolved = fs::weakly_canonical(absolute, failed);
  return (failed ? absolute.lexically_normal() : resolved).string();
}

FileIdentity identityOf(const std::string& spelled) {
  fs::path path = spelled;
  // A dangling symbolic link is written through to its target, which may be named as well: follow
  // the links by hand, as the system would, to the name that will be created.
  for (int links = 0; links < 40; ++links) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return {true, info.st_dev, info.st_ino, {}};
    std::error_code failed;
    if (!fs::is_symlink(fs::symlink_status(path, failed))) break;
    const fs::path target = fs::read_symlink(path, failed);
    if (failed) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return {false, 0, 0, (fs::path(resolvedFolder(path.parent_path())) / path.filename()).string()};
}

}  // namespace

std::vector<OutputFile> outputFiles(const LauncherOptions& o) {
  std::vector<OutputFile> files;
  if (o.trace && *o.trace != "-") files.push_back({"--trace", *o.trace});
  for (const auto& [frame, file] : o.screenshots) files.push_back({"--screenshot", file});
  for (const std::string& file : o.recordings) files.push_back({"--record", file});
  if (o.saveKeys) files.push_back({"--save-keys", *o.saveKeys});
  return files;
}

bool checkDistinctFiles(const std::vector<OutputFile>& files, std::string* error) {
  std::vector<FileIdentity> identities;
  for (const OutputFile& file : files) identities.push_back(identityOf(file.path));
  for (size_t i = 0; i < files.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!(identities[i] == identities[j])) continue;
      const std::string first = std::string(files[j].option) + " " + host::quoted(files[j].path);
      *error =
          files[i].path == files[j].path && std::string_view(files[i].option) == files[j].option
              ? std::string(files[i].option) + ": " + host::quoted(files[i].path) +
                    " is given twice"
              : std::string(files[i].option) + " " + host::quoted(files[i].path) +
                    " is the same file as " + first;
      *error = host::escapeControls(*error);
      return false;
    }
  }
  return true;
}

}  // namespace mode13::launcher
