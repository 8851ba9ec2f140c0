// The progress line of a long headless run, updated in place with a carriage return and an
// erase to the end of the line.
#include "launcher/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mode13::launcher {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string durationText(double seconds) {
  const auto whole = static_cast<long long>(std::ceil(seconds));
  char text[32];
  if (whole < 60) {
    std::snprintf(text, sizeof text, "%lld s", whole);
  } else {
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string progressText(uint64_t done, uint64_t total, double framesPerSecond, int columns) {
  const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(done * 100 / total);
  const std::string counts =
      std::to_string(done) + " of " + std::to_string(total) + " (" + std::to_string(percent) + "%)";
  std::string rate;
  std::string left;
  if (framesPerSecond > 0) {
    char text[64];
    std::snprintf(text, sizeof text, ", %.0f frames/s", framesPerSecond);
    rate = text;
    if (done < total) {
      left = ", " + durationText(static_cast<double>(total - done) / framesPerSecond) + " left";
    }
  }
  const std::string full = "mode13: frame " + counts + rate + left;
  if (columns <= 0) return full;
  // From the fullest to the barest: the time left is worth more than the speed.
  const std::string shortCounts =
      std::to_string(done) + "/" + std::to_string(total) + " (" + std::to_string(percent) + "%)";
  const std::string forms[] = {
      full,        "frame " + counts + rate + left, "frame " + counts + left, shortCounts + left,
      shortCounts, std::to_string(percent) + "%",
  };
  return firstFitting(forms, columns);
}

int terminalColumns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::string firstFitting(std::span<const std::string> forms, int columns) {
  // A line as wide as the terminal would leave the cursor past its end, where some wrap, and a
  // carriage return then redraws only the last row.
  for (const std::string& form : forms) {
    if (form.size() < static_cast<size_t>(columns)) return form;
  }
  return "";
}

ProgressLine::ProgressLine(uint64_t totalFrames, int fd) : total_(totalFrames), fd_(fd) {}

ProgressLine::~ProgressLine() {
  clear();
}

void ProgressLine::frameDone(uint64_t frame) {
  const Clock::time_point now = Clock::now();
  if (now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0.2 ? static_cast<double>(frame) / seconds : 0.0;
  write("\r" + progressText(std::min(frame, total_), total_, rate, terminalColumns(fd_)) +
        "\x1b[K");
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  write("\r\x1b[K");
  shown_ = false;
}

void ProgressLine::write(const std::string& text) {
  // A terminal that cannot take the line right now is not worth a retry.
  [[maybe_unused]] const ssize_t written = ::write(fd_, text.data(), text.size());
}

}  // namespace mode13::launcher
