// The harness of the whole-program tests: the built launcher run in its own process with its
// standard streams in files (or set up by the test), and readers for its trace.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace mode13::launcher_test {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  long peakKb = 0;  // the process's largest resident size
};

inline bool isHex8(const std::string& text) {
  return text.size() == 8 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

inline bool isDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "SECONDS EVENT ARGS" with six decimals: the event and its arguments, or "" when malformed.
inline std::string eventOfTraceLine(const std::string& line) {
  const size_t point = line.find('.');
  const size_t space = line.find(' ');
  if (point == std::string::npos || space != point + 7 || !isDecimal(line.substr(0, point)) ||
      !isDecimal(line.substr(point + 1, 6))) {
    return "";
  }
  return line.substr(space + 1);
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           (std::string("mode13-launcher-") + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name) const { return dir_ / name; }

  // Where the launcher's standard streams go: files of the test by default, or what the test
  // sets up (a descriptor closed, a pipe, a terminal).
  struct Streams {
    std::function<void(posix_spawn_file_actions_t*)> setUp;
  };

  // Environment of the test, with DISPLAY and WAYLAND_DISPLAY dropped when asked and the given
  // variables set (an empty value after '=' is kept; a name alone removes it).
  static std::vector<std::string> environmentWith(bool unsetDisplay,
                                                  const std::vector<std::string>& changes) {
    std::vector<std::string> envStrings;
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (unsetDisplay &&
          (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)) {
        continue;
      }
      bool changed = false;
      for (const std::string& change : changes)
        changed = changed || nameOf(change) == nameOf(entry);
      if (!changed) envStrings.push_back(entry);
    }
    for (const std::string& change : changes) {
      if (change.find('=') != std::string::npos) envStrings.push_back(change);
    }
    return envStrings;
  }

  // Starts the launcher with these arguments; returns its process id, or -1.
  pid_t start(const std::vector<std::string>& args, const Streams& streams,
              const std::vector<std::string>& env = {}, bool unsetDisplay = false) const {
    std::vector<std::string> argStrings{MODE13_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = environmentWith(unsetDisplay, env);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    streams.setUp(&actions);
    pid_t pid = -1;
    if (posix_spawn(&pid, MODE13_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) {
      pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  static int waitForStatus(pid_t pid, long* peakKb = nullptr) {
    int status = 0;
    rusage usage{};
    if (pid <= 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
    if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Standard output and error into the test's files stdout.txt and stderr.txt.
  Streams intoFiles() const {
    return Streams{[out = file("stdout.txt").string(),
                    err = file("stderr.txt").string()](posix_spawn_file_actions_t* actions) {
      posix_spawn_file_actions_addopen(actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }};
  }

  // Runs the launcher with these arguments until it ends; unsetDisplay hides every display from
  // it, whileRunning is given the process to act on before it is waited for, env sets or removes
  // variables.
  Outcome run(const std::vector<std::string>& args, bool unsetDisplay = false,
              const std::function<void(pid_t)>& whileRunning = nullptr,
              const std::vector<std::string>& env = {}) const {
    Outcome result;
    const pid_t pid = start(args, intoFiles(), env, unsetDisplay);
    if (pid > 0 && whileRunning) whileRunning(pid);
    result.status = waitForStatus(pid, &result.peakKb);
    result.out = readFile(file("stdout.txt"));
    result.err = readFile(file("stderr.txt"));
    return result;
  }

  // Runs the launcher in the test's folder, so that relative names resolve there.
  Outcome runInFolder(const std::vector<std::string>& args) const {
    const Streams inFolder{
        [streams = intoFiles(), folder = dir_.string()](posix_spawn_file_actions_t* actions) {
          streams.setUp(actions);
          posix_spawn_file_actions_addchdir_np(actions, folder.c_str());
        }};
    Outcome result;
    result.status = waitForStatus(start(args, inFolder));
    result.out = readFile(file("stdout.txt"));
    result.err = readFile(file("stderr.txt"));
    return result;
  }

  // A headless run with a fixed seed that ends after the given frame.
  Outcome runHeadless(std::vector<std::string> args, int frames = 3) const {
    args.insert(args.end(),
                {"--output", "headless", "--seed", "1234", "--frames", std::to_string(frames)});
    return run(args);
  }

  // The trace of a headless run: one event per line without its time.
  std::vector<std::string> traceEvents(std::vector<std::string> args, int frames = 3) const {
    args.insert(args.end(), {"--trace", file("trace.txt").string()});
    const Outcome r = runHeadless(args, frames);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> events;
    std::istringstream lines(readFile(file("trace.txt")));
    for (std::string text; std::getline(lines, text);) {
      const std::string event = eventOfTraceLine(text);
      EXPECT_NE(event, "") << text;
      events.push_back(event);
    }
    return events;
  }

  static std::string eventValue(const std::vector<std::string>& events, const std::string& name,
                                int nth = 0) {
    for (const std::string& e : events) {
      if (e.rfind(name + " ", 0) == 0 && nth-- == 0) return e.substr(name.size() + 1);
    }
    return "";
  }

  fs::path dir_;
};

}  // namespace mode13::launcher_test
