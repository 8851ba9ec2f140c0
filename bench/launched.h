// The launcher run from a benchmark as a user runs it: its own process, standard output and
// error to /dev/null, waited for, with the wall time from the spawn to its end, its CPU time and
// its peak memory.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace mode13::bench {

struct LaunchedRun {
  bool succeeded = false;  // exit status 0
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user and system, every thread
  double peakMiB = 0;     // the largest resident set
};

// Spawns `args` (args[0] the program) with `extraEnv` added to the environment; -1 on failure.
inline pid_t spawnQuietly(const std::vector<std::string>& args,
                          const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : extraEnv) envp.push_back(const_cast<char*>(variable.c_str()));
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  if (posix_spawn(&child, args[0].c_str(), &quiet, nullptr, argv.data(), envp.data()) != 0) {
    child = -1;
  }
  posix_spawn_file_actions_destroy(&quiet);
  return child;
}

// Waits for a spawned run; the wall time is from `start`.
inline LaunchedRun waitForRun(pid_t child, std::chrono::steady_clock::time_point start) {
  LaunchedRun run;
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return run;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.wallSeconds = elapsed.count();
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux counts KiB
  return run;
}

inline LaunchedRun runQuietly(const std::vector<std::string>& args,
                              const std::vector<std::string>& extraEnv = {}) {
  const auto start = std::chrono::steady_clock::now();
  return waitForRun(spawnQuietly(args, extraEnv), start);
}

// Each iteration one run of `args`, timed from the spawn to its end; false when one failed.
inline bool timeRuns(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) {
    const LaunchedRun run = runQuietly(args);
    if (!run.succeeded) {
      state.SkipWithError("the launcher failed");
      return false;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  return true;
}

}  // namespace mode13::bench
