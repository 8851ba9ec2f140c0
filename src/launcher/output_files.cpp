// The files that a run writes and the check that each is named once: two writers into one file
// interleave into garbage (two recordings) or leave only the last one's (a screenshot over a
// recording), and a writer into a key script that the run reads destroys it, whatever spelling
// each was given.
#include "launcher/output_files.h"

#include <string_view>

#include "host/text/quoting.h"
#include "launcher/file_identity.h"

namespace mode13::launcher {

std::vector<OutputFile> outputFiles(const LauncherOptions& o) {
  std::vector<OutputFile> files;
  for (const std::string& file : o.keyFiles) files.push_back({"--keys", file, true});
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
      if (!(identities[i] == identities[j]) || (files[i].read && files[j].read)) continue;
      // The files read come first: a clash with one is an output over a script.
      const std::string first =
          files[j].read ? std::string(files[j].option) + " " + host::quoted("@" + files[j].path) +
                              ", which the run reads"
                        : std::string(files[j].option) + " " + host::quoted(files[j].path);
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
