// What the launcher says while the recordings are still being completed after the run: the
// frames left, on a terminal in place and otherwise once when a signal asked to leave, and the
// files that a second interrupt or termination abandons.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace mode13::launcher {

// "mode13: finishing 2 recordings, 180 frames left (Ctrl+C again abandons them)"; elsewhere than
// on a terminal the signals are named instead. Given the terminal's width in columns (0:
// unknown), the fullest shorter form that leaves the last column free, so that it never wraps.
std::string finishingText(size_t files, uint64_t framesLeft, bool terminal, int columns = 0);
// "mode13: abandoned by a second signal: 'a.mp4' and 'a.mkv' are incomplete".
std::string abandonedText(const std::vector<std::string>& incomplete);

class FinishingNotice {
 public:
  explicit FinishingNotice(int fd);
  ~FinishingNotice();  // clears the line on a terminal

  // About ten times a second while files are completed. Returns the signal that abandons them,
  // or 0 to go on waiting.
  int waiting(const std::vector<std::string>& incomplete, uint64_t framesLeft);
  // Names the files left incomplete and ends the process with the status of `signal`.
  [[noreturn]] void abandon(const std::vector<std::string>& incomplete, int signal);

 private:
  using Clock = std::chrono::steady_clock;
  void write(const std::string& text);
  void clear();

  int fd_;
  bool terminal_;
  Clock::time_point start_ = Clock::now();
  bool announced_ = false;
  bool shown_ = false;  // a line in place on the terminal
};

}  // namespace mode13::launcher
