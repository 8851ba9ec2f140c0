// The program's own stack in the page: the browser build runs the program on the page's one stack,
// and Asyncify unwinds that stack into bytes at every wait (page_library.js). A capture is such an
// unwinding whose bytes are kept: the shadow stack in memory from the stack pointer up, and
// Asyncify's record of the frames; a restore unwinds the stack and rewinds it from kept bytes
// instead of its own, so that the capture they came from returns a second time.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/machine/program_stack/program_stack.h"

extern "C" {
// 0: captured into buffer (length bytes); 1: a restore came back here; 2: it would not fit.
int mode13_page_capture_stack(uint8_t* buffer, uint32_t capacity, uint32_t* length);
void mode13_page_restore_stack(const uint8_t* image, uint32_t length);
}

namespace mode13::host {

namespace {

// The page's waits keep Asyncify's record in 64 KiB (ASYNCIFY_STACK_SIZE); the program's frames
// on the shadow stack take a few KiB.
constexpr size_t captureBytes = 512u << 10;

}  // namespace

struct ProgramStack::Impl {
  bool running = false;
  std::vector<uint8_t> scratch;
};

ProgramStack::ProgramStack() : impl_(std::make_unique<Impl>()) {}
ProgramStack::~ProgramStack() = default;

void ProgramStack::run(void (*body)(void*), void* context) {
  impl_->running = true;
  body(context);
  impl_->running = false;
}

bool ProgramStack::running() const {
  return impl_->running;
}

bool ProgramStack::capture(ExecutionImage& image) {
  std::vector<uint8_t>& scratch = impl_->scratch;
  scratch.resize(captureBytes);
  uint32_t length = 0;
  const int result =
      mode13_page_capture_stack(scratch.data(), static_cast<uint32_t>(scratch.size()), &length);
  if (result == 1) return true;
  image.bytes.assign(scratch.data(), scratch.data() + (result == 0 ? length : 0));
  return false;
}

void ProgramStack::restore(const ExecutionImage& image) {
  mode13_page_restore_stack(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
  std::abort();  // the page rewinds into the image instead
}

}  // namespace mode13::host
