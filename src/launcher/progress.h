// The progress line of a long headless run: frames done of the total, frames per second and the
// time left, updated in place on a terminal's standard error and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace mode13::launcher {

// The line's text without the carriage return: "mode13: frame 1200 of 4200 (28%), 950 frames/s,
// 3 s left". Given the terminal's width in columns (0: unknown), the fullest shorter form that
// leaves the last column free ("1200/4200 (28%), 3 s left", "28%"), so that the line never wraps.
std::string progressText(uint64_t done, uint64_t total, double framesPerSecond, int columns = 0);

// For every line drawn in place on a terminal (this one and the finishing line): the terminal's
// width in columns, asked each time since it may be resized (0 when fd is none), and the first of
// the forms, fullest first, that leaves the last column free ("" when none does).
int terminalColumns(int fd);
std::string firstFitting(std::span<const std::string> forms, int columns);

class ProgressLine {
 public:
  ProgressLine(uint64_t totalFrames, int fd);
  ~ProgressLine();  // clears the line

  // After each presented frame; redraws at most ten times a second.
  void frameDone(uint64_t frame);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  void write(const std::string& text);

  uint64_t total_;
  int fd_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastDrawn_{};
  bool shown_ = false;
};

}  // namespace mode13::launcher
