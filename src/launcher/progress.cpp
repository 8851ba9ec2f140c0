// The progress line of a long headless run, updated in place with a carriage return and an
// erase to the end of the line.
#include "launcher/progress.h"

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

std::string progressText(uint64_t done, uint64_t total, double framesPerSecond) {
  char text[128];
  const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(done * 100 / total);
  std::snprintf(text, sizeof text, "mode13: frame %llu of %llu (%u%%)",
                static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                percent);
  std::string line = text;
  if (framesPerSecond > 0) {
    std::snprintf(text, sizeof text, ", %.0f frames/s", framesPerSecond);
    line += text;
    if (done < total) {
      line += ", " + durationText(static_cast<double>(total - done) / framesPerSecond) + " left";
    }
  }
  return line;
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
  write("\r" + progressText(std::min(frame, total_), total_, rate) + "\x1b[K");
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
