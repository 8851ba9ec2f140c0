// The program's own stack, natively: a stack of the machine's memory that the machine switches to
// and from by hand. The machine's side (run) waits on its own stack while the program runs and
// does there what the program's side cannot do on the stack it stands on: copy that stack's bytes
// out for a capture, and back in for a restore.
#include "host/machine/program_stack/program_stack.h"

#include <cstdio>
#include <cstdlib>

#include "host/machine/program_stack/stack_annotations.h"
#include "host/machine/program_stack/stack_memory.h"
#include "host/machine/program_stack/stack_switch.h"

namespace mode13::host {

namespace {

// As much as a thread's stack: the program's frames are few, but the machine's and the front
// ends' calls run on it too (a screenshot's PNG, a recording's queue), and a sanitizer's frames
// are several times larger. Pages are committed only as they are touched.
constexpr size_t programStackBytes = 8u << 20;

}  // namespace

struct ProgramStack::Impl {
  enum class Request { none, capture, restore, finished };

  StackMemory memory;
  void* machineSp = nullptr;
  void* programSp = nullptr;
  StackBounds machineStack;
  bool onProgramStack = false;
  Request request = Request::none;
  ExecutionImage* captureInto = nullptr;
  const ExecutionImage* restoreFrom = nullptr;
  bool restored = false;  // what the capture that the program goes on from returns
  void (*body)(void*) = nullptr;
  void* context = nullptr;

  uint8_t* top() const { return memory.bottom + memory.size; }
  StackBounds programBounds() const { return {memory.bottom, memory.size}; }

  // The program's side hands the request over and waits until the machine's side goes on.
  void toMachine(Request asked) {
    request = asked;
    onProgramStack = false;
    void* fakeStack = nullptr;
    beforeStackSwitch(&fakeStack, machineStack, asked != Request::finished);
    mode13_switch_stack(&programSp, machineSp);
    afterStackSwitch(fakeStack);
    onProgramStack = true;
  }

  void toProgram() {
    void* fakeStack = nullptr;
    beforeStackSwitch(&fakeStack, programBounds(), true);
    mode13_switch_stack(&machineSp, programSp);
    afterStackSwitch(fakeStack);
  }

  static void entry(void* self) {
    auto& impl = *static_cast<Impl*>(self);
    impl.machineStack = afterStackSwitch(nullptr);
    impl.onProgramStack = true;
    impl.body(impl.context);
    impl.toMachine(Request::finished);
    std::abort();  // never switched to again
  }

  void keepCapture() {
    const auto* from = static_cast<const uint8_t*>(programSp);
    captureInto->bytes.resize(static_cast<size_t>(top() - from));
    copyStackBytes(captureInto->bytes.data(), from, captureInto->bytes.size());
    captureInto->resumeAt = reinterpret_cast<uintptr_t>(programSp);
    restored = false;
  }

  void putBack() {
    auto* at = reinterpret_cast<uint8_t*>(restoreFrom->resumeAt);
    stackBytesReplaced(programBounds());
    copyStackBytes(at, restoreFrom->bytes.data(), restoreFrom->bytes.size());
    programSp = at;
    restored = true;
  }
};

ProgramStack::ProgramStack() : impl_(std::make_unique<Impl>()) {}

ProgramStack::~ProgramStack() {
  releaseStack(impl_->memory);
}

void ProgramStack::run(void (*body)(void*), void* context) {
  Impl& impl = *impl_;
  if (impl.memory.bottom == nullptr) {
    impl.memory = allocateStack(programStackBytes);
    if (impl.memory.bottom == nullptr) {
      std::fputs("mode13: no memory for the program's stack\n", stderr);
      std::abort();
    }
  }
  impl.body = body;
  impl.context = context;
  impl.programSp = mode13_prepare_stack(impl.memory.bottom, impl.top(), &Impl::entry, &impl);
  for (;;) {
    impl.toProgram();
    switch (impl.request) {
      case Impl::Request::capture:
        impl.keepCapture();
        break;
      case Impl::Request::restore:
        impl.putBack();
        break;
      case Impl::Request::finished:
      case Impl::Request::none:
        impl.request = Impl::Request::none;
        return;
    }
  }
}

bool ProgramStack::running() const {
  return impl_->onProgramStack;
}

bool ProgramStack::capture(ExecutionImage& image) {
  impl_->captureInto = &image;
  impl_->toMachine(Impl::Request::capture);
  return impl_->restored;
}

void ProgramStack::restore(const ExecutionImage& image) {
  impl_->restoreFrom = &image;
  impl_->toMachine(Impl::Request::restore);
  std::abort();  // the stack this call stood on is the image's now
}

}  // namespace mode13::host
