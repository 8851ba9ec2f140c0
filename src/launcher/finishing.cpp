// The notice while the recordings are completed: a line updated in place on a terminal (after a
// moment, or at once when a signal asked to leave), one line elsewhere when a signal asked, and
// the announcement after which a second interrupt or termination abandons the files.
#include "launcher/finishing.h"

#include <unistd.h>

#include "launcher/progress.h"
#include "launcher/signals.h"
#include "launcher/standard_streams.h"

namespace mode13::launcher {
namespace {

// A short wait on a terminal goes unremarked.
constexpr auto kQuietWait = std::chrono::milliseconds(500);

}  // namespace

std::string finishingText(size_t files, uint64_t framesLeft, bool terminal, int columns) {
  const std::string recordings =
      std::to_string(files) + (files == 1 ? " recording, " : " recordings, ");
  const std::string left =
      std::to_string(framesLeft) + (framesLeft == 1 ? " frame" : " frames") + " left";
  if (!terminal) {
    return "mode13: finishing " + recordings + left +
           " (a second INT or TERM signal abandons them)";
  }
  const std::string full =
      "mode13: finishing " + recordings + left + " (Ctrl+C again abandons them)";
  if (columns <= 0) return full;
  // From the fullest to the barest: how to abandon is worth more than how many files.
  const std::string forms[] = {
      full,
      "finishing " + recordings + left + " (Ctrl+C again abandons them)",
      "finishing, " + left + " (Ctrl+C abandons them)",
      "finishing, " + left,
      left,
  };
  return firstFitting(forms, columns);
}

std::string abandonedText(const std::vector<std::string>& incomplete) {
  if (incomplete.empty()) return "mode13: abandoned by a second signal";
  return "mode13: abandoned by a second signal: " + incompleteText(incomplete);
}

FinishingNotice::FinishingNotice(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {}

FinishingNotice::~FinishingNotice() {
  clear();
}

int FinishingNotice::waiting(const std::vector<std::string>& incomplete, uint64_t framesLeft) {
  if (const int signal = abandoningSignal(); signal != 0) return signal;
  const bool asked = signalAskedToFinish();
  if (terminal_ && (asked || Clock::now() - start_ >= kQuietWait)) {
    write("\r" + finishingText(incomplete.size(), framesLeft, true, terminalColumns(fd_)) +
          "\x1b[K");
    shown_ = true;
  } else if (!terminal_ && asked && !announced_) {
    write(finishingText(incomplete.size(), framesLeft, false) + "\n");
  } else {
    return 0;
  }
  announced_ = true;
  setFinishingAnnounced();
  return 0;
}

void FinishingNotice::abandon(const std::vector<std::string>& incomplete, int signal) {
  clear();
  write(abandonedText(incomplete) + "\n");
  exitForSignal(signal);
}

void FinishingNotice::clear() {
  if (!shown_) return;
  write("\r\x1b[K");
  shown_ = false;
}

void FinishingNotice::write(const std::string& text) {
  // A terminal that has gone away or stopped reading must not keep the files from being finished.
  writeStandardStream(fd_, text);
}

}  // namespace mode13::launcher
