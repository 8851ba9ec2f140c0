// Presented frames: pacing, the frame trace line, observers, and showing the screen.
#include "host/machine/presentation.h"

#include <cstdio>
#include <cstring>

namespace mode13::host {

uint64_t Presentation::slotIndex(uint64_t t) const {
  return frameCadence(framesPerSecond_).indexAt(t);
}

uint64_t Presentation::slotStart(uint64_t k) const {
  return frameCadence(framesPerSecond_).start(k);
}

uint64_t Presentation::frameWritten() {
  ++framesPresented_;
  if (framesPerSecond_ != 0) {
    auto slot = static_cast<int64_t>(slotIndex(clock_.now()));
    if (slot <= lastFrameSlot_) {
      slot = lastFrameSlot_ + 1;
      clock_.waitUntil(slotStart(static_cast<uint64_t>(slot)), frontEnd_);
    }
    lastFrameSlot_ = slot;
  }
  if (trace_.enabled()) {
    const uint32_t crc =
        crc32Of(crc32Of(0, vga_.window(), vgaFrameBytes), vga_.dac().data(), vga_.dac().size());
    char text[64];
    std::snprintf(text, sizeof text, "frame %llu %08X",
                  static_cast<unsigned long long>(framesPresented_), crc);
    trace_.event(text);
  }
  if (frontEnd_ != nullptr && !held_) {
    showNow();
    lastShownRetrace_ = retraceCadence.indexAt(clock_.now());
  }
  if (!observers_.empty() && framesPresented_ > framesObserved_) {
    framesObserved_ = framesPresented_;
    PresentedFrame frame;
    frame.number = framesPresented_;
    frame.clockNs = clock_.now();
    frame.seconds = static_cast<double>(frame.clockNs) / nsPerSecond;
    frame.pixels = vga_.window();
    frame.dac = vga_.dac().data();
    for (auto& observer : observers_) observer(frame);
  }
  return framesPresented_;
}

void Presentation::showNow() {
  if (frontEnd_ == nullptr || held_) return;
  shown_.mode = vga_.mode();
  std::memcpy(shown_.pixels.data(), vga_.window(), shown_.pixels.size());
  shown_.dac = vga_.dac();
  std::memcpy(shown_.text.data(), textCells(), shown_.text.size());
  shown_.frameNumber = framesPresented_;
  shown_.clockNs = clock_.now();
  shown_.wallDueNs = clock_.wallDueNs(shown_.clockNs);
  frontEnd_->show(shown_);
}

// The picture stays as last shown: while paused the program may be anywhere in drawing the next
// one, and that is not what was on the screen.
void Presentation::setPaused(bool paused) {
  if (frontEnd_ == nullptr || held_ || shown_.paused == paused) return;
  shown_.paused = paused;
  frontEnd_->show(shown_);
}

void Presentation::showIfChangedAtRetrace() {
  const uint64_t k = retraceCadence.indexAt(clock_.now());
  if (k == lastShownRetrace_) return;
  lastShownRetrace_ = k;
  if (shown_.mode != vga_.mode() || shown_.dac != vga_.dac() ||
      std::memcmp(shown_.pixels.data(), vga_.window(), shown_.pixels.size()) != 0 ||
      std::memcmp(shown_.text.data(), textCells(), shown_.text.size()) != 0) {
    showNow();
  }
}

}  // namespace mode13::host
