// The launcher on a pseudo-terminal that a test plays: started with the terminal's variables,
// everything it writes kept, the questions it asks answered by the test as they come, the
// terminal's modes compared with those it started with, and its status once it ends. A run still
// going when the test ends is killed. PtyTest gives each test a folder of its own besides.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mode13::testing {

// Whether a terminal's modes are the same, as a program that gives the terminal back restores them.
inline bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The pseudo-terminal's size in cells, and a limit on the launcher's address space (bytes).
struct PtyOptions {
  unsigned short columns = 120;
  unsigned short rows = 40;
  rlim_t addressSpace = RLIM_INFINITY;
};

class PtyRun {
 protected:
  virtual ~PtyRun() { endRun(); }

  // What the terminal answers to what has come so far; called after each read.
  virtual void answer() {}

  // `binary args` on a new pseudo-terminal with these variables set and no display.
  void start(const std::string& binary, const std::vector<std::string>& args,
             const std::vector<std::pair<std::string, std::string>>& variables,
             const PtyOptions& terminal = PtyOptions()) {
    winsize size{};
    size.ws_col = terminal.columns;
    size.ws_row = terminal.rows;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if (terminal.addressSpace != RLIM_INFINITY) {
        const rlimit limit{terminal.addressSpace, terminal.addressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
      }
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
    ASSERT_EQ(::tcgetattr(master_, &modesAtStart_), 0);
  }

  // Whether the terminal is in the modes it was in before the launcher took it.
  bool modesGivenBack() const {
    termios now{};
    return ::tcgetattr(master_, &now) == 0 && sameModes(modesAtStart_, now);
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

  // The status (128 + the signal for one that ended it), or nothing while it still runs. Reads
  // what the launcher writes meanwhile, unless told not to (a terminal that stopped reading).
  std::optional<int> waitForExit(std::chrono::milliseconds limit, bool reading = true) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (reading) {
        read(std::chrono::milliseconds(50));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        if (reading) read(std::chrono::milliseconds(100));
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
  termios modesAtStart_{};
  pid_t pid_ = -1;
  bool exited_ = false;
  int master_ = -1;
  std::string output_;
};

// A test of its own folder (removed after it unless it failed) with a launcher on a terminal.
class PtyTest : public ::testing::Test, protected PtyRun {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("mode13-pty-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    endRun();
    if (!HasFailure()) std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
};

}  // namespace mode13::testing
