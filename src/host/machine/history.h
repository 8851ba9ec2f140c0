// What outlives one run of the program in a machine, so that the run can go back: what was
// scheduled before the run and the inputs taken at the door (the input log), in order; the
// snapshots of the run; the program's own stack, on which its execution stands; the blocks of the
// program's module state; and the end asked for from outside.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/machine/core.h"
#include "host/machine/program_stack/program_stack.h"
#include "host/machine/snapshot_store.h"

namespace mode13::host {

struct Machine::History {
  explicit History(size_t snapshotBudget) : snapshots(snapshotBudget) {}

  struct Keys {
    KeyEventTime at;
    std::vector<uint8_t> bytes;
    bool endsRun = false;  // Esc of --frames: comes ahead of the keys still waiting
  };
  struct Control {
    KeyEventTime at;
    MachineControl control;
  };
  std::vector<Keys> keys;
  std::vector<Control> controls;
  std::vector<DoorInput> taken;
  // Set from other threads and signal handlers (holdEscNow), so kept where a step back's new
  // core cannot move it away from under them.
  std::atomic<bool> escRequested{false};

  SnapshotStore snapshots;
  ProgramStack stack;
  uint64_t furthestFrame = 0;  // of the run as it stands (a fork cuts it back)
  uint64_t previewAt = 0;      // the frame a timeline's preview stands at, the run kept beyond it
  // A rewind under way: each frame stays up as long as it did going forwards, from the wall time
  // and the frame's clock time at which the rewind began.
  struct Rewind {
    bool active = false;
    std::chrono::steady_clock::time_point wallOrigin;
    uint64_t clockOrigin = 0;
  } rewind;
  // The program's module state: without it (a program handed in without visitState) no snapshot
  // is kept, as none could be put back whole.
  std::vector<ProgramStateBlock> programState;
  bool programStateKnown = false;
};

}  // namespace mode13::host
