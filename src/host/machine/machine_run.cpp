// Machine, the core's face to its callers: construction, running the program to its end, a step
// back (the program run again, from power-on, to the frame asked for), the scripted input that
// every such run is given again, and what a caller may read of the machine.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/machine/core.h"

namespace mode13::host {

Machine::Machine(const MachineOptions& options)
    : history_(std::make_unique<History>()), impl_(std::make_unique<Impl>(options, *history_)) {
  impl_->powerOn();
  if (options.timeoutSeconds) {
    impl_->deadline = static_cast<uint64_t>(std::max(0.0, *options.timeoutSeconds) * nsPerSecond);
  }
  runningMachine = impl_.get();
}

// A machine as at power-on, with the same options, observers and scripted input, which hands in
// the door's inputs up to `frame` with the picture held, and stands still after that frame. The
// log loses what came after it: the run forks there.
void Machine::startRunAgain(uint64_t frame) {
  std::vector<DoorInput>& taken = history_->taken;
  size_t kept = 0;
  while (kept < taken.size() && taken[kept].framesPresented < frame) ++kept;
  taken.resize(kept);
  DoorInput hold;
  hold.kind = DoorInput::Kind::holdAfterFrame;
  hold.framesPresented = frame;
  taken.push_back(hold);
  if (InputLogSink* log = impl_->options.inputLog) {
    log->forked(kept);
    log->taken(hold);
  }

  auto again = std::make_unique<Impl>(impl_->options, *history_);
  again->powerOn();
  again->deadline = impl_->deadline;
  again->presentation.takeObserversFrom(impl_->presentation);
  for (const History::Keys& keys : history_->keys) {
    again->scheduleKeys(keys.at, keys.bytes, keys.endsRun);
  }
  for (const History::Control& c : history_->controls) again->runControl.schedule(c.at, c.control);
  again->replay.assign(taken.begin(), taken.end());
  again->logReplayed = false;
  again->seekUntilFrame = frame;
  again->presentation.hold(true);
  again->trace.mute(true);
  again->clock.setPaced(false);
  impl_ = std::move(again);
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
  for (;;) {
    try {
      if (program.reset != nullptr) program.reset();
      program.entry(static_cast<int>(args.size()), argv.data());
      // A program that returns from its entry ends as DOS would end it: return code 0.
      impl_->terminate(0);
    } catch (const RunEnded& ended) {
      result.returnCode = ended.returnCode;
      result.timedOut = ended.timedOut;
      result.stuck = ended.stuck;
      break;
    } catch (const SteppedBack& back) {
      startRunAgain(back.frame);
    }
  }
  result.text = impl_->video.writtenText();
  impl_->trace.flush();
  return result;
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
