// Signals: the first termination signal holds Esc on the running machine, and signals that come
// together with it count as it; a second interrupt or termination while the program runs, or
// once its files are finished, ends the process at once and names the files it leaves
// incomplete; while recordings are finished a repeated one abandons them only once the user was
// told. What the system delivers (POSIX signals, Windows console events) reaches this in
// signals_posix.cpp or signals_windows.cpp, chosen in CMake.
#include "launcher/signals.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "host/text/quoting.h"
#include "launcher/signal_request.h"
#include "launcher/standard_streams.h"

namespace mode13::launcher {

namespace {

// Signals this close to the first count as the first: GNU timeout sends its signal to the
// launcher and to its process group at once, a closing terminal its hangup twice.
constexpr int64_t kTogetherMs = 100;

enum class RunPhase { notStarted, running, finishingRecordings, closing };

std::atomic<host::Machine*> signalledMachine{nullptr};
std::atomic<RunPhase> runPhase{RunPhase::notStarted};
std::atomic<int64_t> firstSignalMs{-1};
std::atomic<bool> startupMayBlock{false};
std::atomic<bool> finishingAnnounced{false};
std::atomic<int> abandoning{0};
std::atomic<bool> colourOnStdout{false};
std::atomic<void (*)()> beforeImmediateExit{nullptr};
// "'t.txt' and 'a.webp' are incomplete", or null. The texts replaced are kept until the process
// ends: a handler may be reading one.
std::atomic<const std::string*> leftIncomplete{nullptr};
std::mutex leftIncompleteTexts;

static_assert(std::atomic<host::Machine*>::is_always_lock_free &&
                  std::atomic<RunPhase>::is_always_lock_free &&
                  std::atomic<int64_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<const std::string*>::is_always_lock_free,
              "the handlers touch only lock-free atomics");

void say(const char* text, size_t size) {
  writeStandardStream(STDERR_FILENO, text, size);
}

// "mode13: WHY: 'a' and 'b' are incomplete", when any file is.
void sayLeftIncomplete(const char* why, size_t size) {
  const std::string* incomplete = leftIncomplete.load();
  if (incomplete == nullptr) return;
  say("mode13: ", 8);
  say(why, size);
  say(": ", 2);
  say(incomplete->data(), incomplete->size());
  say("\n", 1);
}

[[noreturn]] void endAtOnce(int signal) {
  giveBackForExit();
  static constexpr char kWhy[] = "ended at once by a second signal";
  sayLeftIncomplete(kWhy, sizeof kWhy - 1);
  ::_exit(128 + signal);
}

}  // namespace

std::string incompleteText(const std::vector<std::string>& paths) {
  std::string text;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) text += i + 1 == paths.size() ? " and " : ", ";
    text += host::quoted(paths[i]);
  }
  if (paths.empty()) return text;
  return text + (paths.size() == 1 ? " is incomplete" : " are incomplete");
}

void setFilesLeftIncomplete(const std::vector<std::string>& paths) {
  static std::vector<std::unique_ptr<std::string>> texts;
  std::lock_guard lock(leftIncompleteTexts);
  if (paths.empty()) {
    leftIncomplete.store(nullptr);
    return;
  }
  const std::string text = incompleteText(paths);
  if (const std::string* now = leftIncomplete.load(); now != nullptr && *now == text) return;
  texts.push_back(std::make_unique<std::string>(text));
  leftIncomplete.store(texts.back().get());
}

void giveBackForExit() {
  if (void (*hook)() = beforeImmediateExit.load()) hook();
  if (colourOnStdout.load()) {
    const char reset[] = "\x1b[0m";
    writeStandardStream(STDOUT_FILENO, reset, sizeof reset - 1);
  }
}

void sayEndedBy(const char* signalName) {
  char why[64] = "ended by ";
  size_t size = 9;
  for (const char* c = signalName; *c != '\0' && size + 1 < sizeof why; ++c) why[size++] = *c;
  sayLeftIncomplete(why, size);
}

void requestToLeave(int signal, bool hangup) {
  const int64_t now = monotonicMs();
  int64_t first = -1;
  const bool isFirst = firstSignalMs.compare_exchange_strong(first, now);
  const bool again = !isFirst && now - first >= kTogetherMs;
  switch (runPhase.load()) {
    case RunPhase::notStarted:
      // Kept for the machine (setSignalledMachine applies it), unless start-up may never end.
      if (startupMayBlock.load()) exitForSignal(signal);
      break;
    case RunPhase::running:
      // A program that does not leave on Esc (it waits for a key to come up, or is held in a
      // write) is ended by a second interrupt or termination; a repeated hangup only asks again.
      if (again && !hangup) endAtOnce(signal);
      if (host::Machine* machine = signalledMachine.load()) machine->holdEscNow();
      break;
    case RunPhase::finishingRecordings:
      // A hangup, or a signal before the user was told, only asks again for what is under way.
      if (!hangup && (isFirst || again) && finishingAnnounced.load()) abandoning.store(signal);
      break;
    case RunPhase::closing:
      // Only the exit text and the last messages are left: nothing to wait for.
      if (again && !hangup) endAtOnce(signal);
      break;
  }
}

void exitForSignal(int signal) {
  giveBackForExit();
  ::_exit(128 + signal);
}

void setStartupMayBlock(bool mayBlock) {
  startupMayBlock.store(mayBlock);
}

void setSignalledMachine(host::Machine* machine) {
  signalledMachine.store(machine);
  if (machine == nullptr) {
    runPhase.store(RunPhase::finishingRecordings);
    return;
  }
  runPhase.store(RunPhase::running);
  // A signal that came while the launcher was still setting up: the handler left it here.
  if (firstSignalMs.load() >= 0) machine->holdEscNow();
}

void setRecordingsFinished() {
  runPhase.store(RunPhase::closing);
}

bool signalAskedToFinish() {
  return firstSignalMs.load() >= 0;
}

void setFinishingAnnounced() {
  finishingAnnounced.store(true);
}

int abandoningSignal() {
  return abandoning.load();
}

void setBeforeImmediateExit(void (*hook)()) {
  beforeImmediateExit.store(hook);
}

void setColourOnStdout(bool colour) {
  colourOnStdout.store(colour);
}

}  // namespace mode13::launcher
