// The launcher run by the recording tests: in a folder of the test's own, with its standard
// streams in files there, optionally under a file size limit (a disk that fills).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mode13::host::testing {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct SpawnOptions {
  rlim_t fileSizeLimit = RLIM_INFINITY;  // a disk that fills: writes past it fail
  std::string program = MODE13_BINARY;   // a copy elsewhere finds other recording modules
  std::vector<std::string> runner;       // a command that runs the launcher ("timeout 2"), by path
};

// Starts the launcher in `folder` with its output in files there (the runner's too).
inline pid_t spawnLauncher(const std::vector<std::string>& args, const fs::path& folder,
                           const SpawnOptions& options = {}) {
  std::vector<std::string> all = options.runner;
  all.push_back(options.program);
  all.insert(all.end(), args.begin(), args.end());
  const std::string out = (folder / "stdout.txt").string();
  const std::string err = (folder / "stderr.txt").string();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.c_str()) != 0) ::_exit(126);
  const int in = ::open("/dev/null", O_RDONLY);
  const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(in, 0);
  ::dup2(outFd, 1);
  ::dup2(errFd, 2);
  if (options.fileSizeLimit != RLIM_INFINITY) {
    // Past the limit a write fails with EFBIG, as one fails on a full disk with ENOSPC; the
    // launcher itself keeps SIGXFSZ from ending it.
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

inline Outcome waitFor(pid_t pid, const fs::path& folder) {
  Outcome outcome;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  outcome.out = readText(folder / "stdout.txt");
  outcome.err = readText(folder / "stderr.txt");
  return outcome;
}

inline Outcome runLauncher(const std::vector<std::string>& args, const fs::path& folder,
                           const SpawnOptions& options = {}) {
  return waitFor(spawnLauncher(args, folder, options), folder);
}

inline fs::path makeFolder(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("mode13-record-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

}  // namespace mode13::host::testing
