// Machine, the core's face to its callers: construction, running the program to its end on its own
// stack, a step back (the machine put back as a snapshot kept it, or the program run again from
// power-on, and run on to the frame asked for), the scripted input, and what a caller may read of
// the machine.
#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/machine/core.h"
#include "host/machine/history.h"

namespace mode13::host {

namespace {

size_t snapshotBudgetFor(const MachineOptions& options) {
  if (options.snapshotBudget) return *options.snapshotBudget;
  const bool canStepBack = options.frontEnd != nullptr && options.clock == ClockKind::machine;
  return canStepBack ? defaultSnapshotBudgetBytes : 0;
}

void collectStateBlock(void* blocks, const char* name, void* bytes, size_t size) {
  static_cast<std::vector<ProgramStateBlock>*>(blocks)->push_back({name, bytes, size});
}

}  // namespace

// What the program's stack is handed: the program and its arguments, and where its end goes.
struct Machine::ProgramRun {
  Machine* machine = nullptr;
  const ProgramImage* program = nullptr;
  int argc = 0;
  const char* const* argv = nullptr;
  ProgramExit* result = nullptr;
  std::exception_ptr failure;  // what escaped the program, thrown again off its stack
};

Machine::Machine(const MachineOptions& options)
    : history_(std::make_unique<History>(snapshotBudgetFor(options))),
      impl_(std::make_unique<Impl>(options, *history_)) {
  impl_->powerOn();
  if (options.timeoutSeconds) {
    impl_->deadline = static_cast<uint64_t>(std::max(0.0, *options.timeoutSeconds) * nsPerSecond);
  }
  runningMachine = impl_.get();
}

Machine::~Machine() {
  if (runningMachine == impl_.get()) runningMachine = nullptr;
}

ProgramExit Machine::run(const ProgramImage& program, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  ProgramExit result;
  runningMachine = impl_.get();
  history_->programState.clear();
  history_->programStateKnown = program.visitState != nullptr;
  if (program.visitState != nullptr)
    program.visitState(&collectStateBlock, &history_->programState);
  history_->snapshots.clear();
  ProgramRun run{this, &program, static_cast<int>(args.size()), argv.data(), &result, nullptr};
  history_->stack.run(&Machine::runOnProgramStack, &run);
  if (run.failure) std::rethrow_exception(run.failure);
  result.text = impl_->video.writtenText();
  impl_->trace.flush();
  return result;
}

void Machine::runOnProgramStack(void* context) {
  auto& run = *static_cast<ProgramRun*>(context);
  try {
    run.machine->runToEnd(run);
  } catch (...) {
    run.failure = std::current_exception();
  }
}

// Until the program ends; each step back goes back, from a snapshot or from power-on, and runs on
// from there.
void Machine::runToEnd(ProgramRun& run) {
  for (;;) {
    uint64_t backTo = 0;
    bool fork = true;
    try {
      if (run.program->reset != nullptr) run.program->reset();
      run.program->entry(run.argc, run.argv);
      // A program that returns from its entry ends as DOS would end it: return code 0.
      impl_->terminate(0);
    } catch (const RunEnded& ended) {
      run.result->returnCode = ended.returnCode;
      run.result->timedOut = ended.timedOut;
      run.result->stuck = ended.stuck;
      return;
    } catch (const SteppedBack& back) {
      backTo = back.frame;
      fork = back.fork;
    }
    goBack(backTo, fork);
  }
}

// From the newest snapshot before the frame: the machine as it stood there, the program's
// execution where it stood (this call does not return), the door's inputs since. Without one,
// from power-on. A fork drops the run after the frame, its inputs and its snapshots.
void Machine::goBack(uint64_t frame, bool fork) {
  if (fork) impl_->forkAt(frame);
  const MachineSnapshot* snapshot = history_->snapshots.latestBefore(frame);
  if (snapshot == nullptr) {
    startRunAgain(frame, fork);
    return;
  }
  impl_->restoreSnapshot(*snapshot);
  impl_->seekTo(frame, snapshot->logPosition, fork);
  history_->stack.restore(snapshot->execution);
}

// A machine as at power-on, with the same options, observers and scripted input, to run the
// program again from its start. Snapshots of the machine before hold that machine on the
// program's stack: they go with it.
void Machine::startRunAgain(uint64_t frame, bool fork) {
  history_->snapshots.clear();
  auto again = std::make_unique<Impl>(impl_->options, *history_);
  again->powerOn();
  again->deadline = impl_->deadline;
  again->presentation.takeObserversFrom(impl_->presentation);
  for (const History::Keys& keys : history_->keys) {
    again->scheduleKeys(keys.at, keys.bytes, keys.endsRun);
  }
  for (const History::Control& c : history_->controls) again->runControl.schedule(c.at, c.control);
  impl_ = std::move(again);
  runningMachine = impl_.get();
  impl_->seekTo(frame, 0, fork);
}

// The log loses what came after `frame`, and the run stands still there: it forks. Its
// snapshots from there on, of a run that is no more, go too.
void Machine::Impl::forkAt(uint64_t frame) {
  std::vector<DoorInput>& taken = history.taken;
  size_t kept = 0;
  while (kept < taken.size() && taken[kept].framesPresented < frame) ++kept;
  taken.resize(kept);
  DoorInput hold;
  hold.kind = DoorInput::Kind::holdAfterFrame;
  hold.framesPresented = frame;
  taken.push_back(hold);
  if (options.inputLog != nullptr) {
    options.inputLog->forked(kept);
    options.inputLog->taken(hold);
  }
  history.snapshots.dropFrom(frame);
  history.furthestFrame = frame;
  history.previewAt = 0;
}

// A fork has its hold at the end of the log already. A preview stands still at the frame with the
// rest of the run kept, out of the replay: the first input that the user gives there forks the
// run (logTaken).
void Machine::Impl::seekTo(uint64_t frame, size_t logPosition, bool fork) {
  const std::vector<DoorInput>& taken = history.taken;
  auto from = taken.begin() + static_cast<ptrdiff_t>(logPosition);
  auto to = fork ? taken.end() : std::find_if(from, taken.end(), [&](const DoorInput& input) {
    return input.framesPresented >= frame;
  });
  replay.assign(from, to);
  history.previewAt = fork ? 0 : frame;
  if (!fork) {
    DoorInput hold;
    hold.kind = DoorInput::Kind::holdAfterFrame;
    hold.framesPresented = frame;
    replay.push_back(hold);
  }
  logReplayed = false;
  seekUntilFrame = frame;
  presentation.hold(true);
  trace.mute(true);
  clock.setPaced(false);
}

void Machine::Impl::scheduleKeys(KeyEventTime when, std::vector<uint8_t> bytes, bool endsRun) {
  const auto delayNs = static_cast<uint64_t>(std::max(0.0, when.delaySeconds) * nsPerSecond);
  if (when.kind == KeyEventTime::Kind::afterFrame) {
    keyboard.queueBytesAfterFrame(when.frame, delayNs, std::move(bytes), endsRun);
    return;
  }
  const auto at = static_cast<uint64_t>(std::max(0.0, when.seconds) * nsPerSecond + 0.5);
  keyboard.queueBytes(at + delayNs, bytes);
}

void Machine::scheduleKeyBytes(KeyEventTime when, std::vector<uint8_t> bytes) {
  history_->keys.push_back({when, bytes});
  impl_->scheduleKeys(when, std::move(bytes));
}

void Machine::holdEscAfterFrame(uint64_t frame) {
  history_->keys.push_back({KeyEventTime::afterFrame(frame), {0x01}, true});
  impl_->scheduleKeys(KeyEventTime::afterFrame(frame), {0x01}, true);
}

void Machine::holdEscNow() {
  history_->escRequested.store(true);
}

void Machine::scheduleControl(KeyEventTime at, MachineControl control) {
  history_->controls.push_back({at, control});
  impl_->runControl.schedule(at, control);
}

void Machine::replayAtDoor(std::vector<DoorInput> inputs) {
  impl_->replay.insert(impl_->replay.end(), std::make_move_iterator(inputs.begin()),
                       std::make_move_iterator(inputs.end()));
  impl_->replayGiven = impl_->replayGiven || !inputs.empty();
}

void Machine::onFramePresented(std::function<void(const PresentedFrame&)> observer) {
  impl_->presentation.addObserver(std::move(observer));
}

uint64_t Machine::framesPresented() const {
  return impl_->presentation.framesPresented();
}
Machine::SnapshotStats Machine::snapshotStats() {
  SnapshotStore& store = history_->snapshots;
  return {store.frames().size(), store.bytesHeld()};
}
uint64_t Machine::furthestFrame() const {
  return history_->furthestFrame;
}
size_t Machine::inputsNotReplayed() const {
  return impl_->logReplayed ? impl_->replay.size() : 0;
}
bool Machine::runningAgain() const {
  return impl_->seekUntilFrame != 0;
}
double Machine::clockSeconds() const {
  return static_cast<double>(impl_->clock.now()) / nsPerSecond;
}
uint8_t* Machine::memory() {
  return impl_->memory.data();
}
const uint8_t* Machine::dac() const {
  return impl_->vga.dac().data();
}
uint8_t Machine::videoMode() const {
  return impl_->vga.mode();
}

}  // namespace mode13::host
