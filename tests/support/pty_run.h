// The launcher on a pseudo-terminal that a test plays: started with the terminal's variables,
// everything it writes kept, the questions it asks answered by the test as they come, and its
// status once it ends. A run still going when the test ends is killed.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mode13::testing {

class PtyRun {
 protected:
  virtual ~PtyRun() { endRun(); }

  // What the terminal answers to what has come so far; called after each read.
  virtual void answer() {}

  // `binary args` on a new 120 x 40 pseudo-terminal with these variables set and no display.
  void start(const std::string& binary, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& variables) {
    winsize size{};
    size.ws_col = 120;
    size.ws_row = 40;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      for (const auto& [name, value] : variables) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<std::string> copies = args;
      copies.insert(copies.begin(), binary);
      std::vector<char*> argv;
      for (std::string& arg : copies) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }

  // Reads what the launcher writes for a while; returns how many bytes came.
  size_t read(std::chrono::milliseconds duration) {
    const size_t start = output_.size();
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
      pollfd readable{master_, POLLIN, 0};
      if (::poll(&readable, 1, 10) <= 0) continue;
      char buffer[65536];
      const ssize_t count = ::read(master_, buffer, sizeof buffer);
      if (count <= 0) break;  // the launcher has ended
      output_.append(buffer, static_cast<size_t>(count));
      answer();
    }
    return output_.size() - start;
  }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The status (128 + the signal for one that ended it), or nothing while it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      read(std::chrono::milliseconds(50));
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        read(std::chrono::milliseconds(100));
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return std::nullopt;
  }

  // Kills a run still going and closes its terminal, so that another can start.
  void endRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    pid_ = -1;
    master_ = -1;
    exited_ = false;
    output_.clear();
  }

  using Clock = std::chrono::steady_clock;
  pid_t pid_ = -1;
  bool exited_ = false;
  int master_ = -1;
  std::string output_;
};

}  // namespace mode13::testing
