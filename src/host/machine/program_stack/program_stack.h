// The program's own stack: the program runs on a stack that the machine owns, so that where its
// execution stands (every frame between its entry and the machine) can be kept as bytes and put
// back, as a snapshot of the whole machine needs. Natively the machine switches stacks by hand;
// the page keeps the same bytes through the browser build's own unwinding of the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mode13::host {

// Where a program's execution stood: its stack's bytes and what it needs to go on there. Put back
// only by the ProgramStack that captured it, in the same run of the process.
struct ExecutionImage {
  std::vector<uint8_t> bytes;
  uintptr_t resumeAt = 0;  // natively the stack pointer that the bytes start at
};

class ProgramStack {
 public:
  ProgramStack();
  ~ProgramStack();
  ProgramStack(const ProgramStack&) = delete;
  ProgramStack& operator=(const ProgramStack&) = delete;

  // Calls body(context) on the program's stack and returns once it has returned.
  void run(void (*body)(void*), void* context);

  // Whether the caller is on the program's stack, inside run.
  bool running() const;

  // On the program's stack: keeps where the execution stands in `image` and returns false; when
  // restore later brings the execution back here, this same call returns true.
  bool capture(ExecutionImage& image);

  // On the program's stack: abandons where the execution stands (nothing on it is unwound: the
  // caller has unwound what owns anything) and goes on where `image` was captured.
  [[noreturn]] void restore(const ExecutionImage& image);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mode13::host
