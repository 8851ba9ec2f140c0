// One recording: a bounded queue of captured frames between the program's thread and the
// recording's own thread, which drives the format's writer.
#include "host/record/recording.h"

#include <cstring>

#include "host/files/unfinished_file.h"
#include "host/record/apng_writer.h"
#include "host/record/gif_writer.h"
#include "host/record/writer_modules.h"
#include "host/text/quoting.h"

namespace mode13::host {
namespace {

// About three and a half seconds of 70 Hz frames (16 MiB): room for an encoder's hiccup.
constexpr size_t kQueuedFrames = 240;

}  // namespace

// Returns the first problem found, or an empty string when the settings can be used; openWriter
// relies on that to decide whether to open anything.
std::string recordSettingsProblem(const RecordingSettings& settings) {
  if (settings.scale < 1 || settings.scale > kLargestRecordScale) {
    return "the enlargement must be from 1 to " + std::to_string(kLargestRecordScale);
  }
  if (recordFormatHalvesChroma(settings.format) && settings.scale % 2 != 0) {
    return std::string(recordFormatName(settings.format)) +
           " keeps colour at half resolution, so its enlargement must be even";
  }
  // At a scale of 2, mp4 with the crt look passes the even check above and is refused here, while
  // gif at 1 is accepted because its picture is not enlarged.
  if (settings.look == Look::crt && recordFormatEnlarges(settings.format) &&
      settings.scale < kSmallestCrtRecordScale) {
    return "the crt look needs an enlargement of " + std::to_string(kSmallestCrtRecordScale) +
           " or more (two rows a scanline)";
  }
  return {};
}

// Copies the pixels and the DAC, so the frame can wait in the queue after the caller's buffers
// change. The copy is const from here on, so the recording's thread reads it without the lock.
std::shared_ptr<const CapturedFrame> captureFrame(const PresentedFrame& frame) {
  auto captured = std::make_shared<CapturedFrame>();
  captured->number = frame.number;
  captured->clockNs = frame.clockNs;
  std::memcpy(captured->pixels.data(), frame.pixels, captured->pixels.size());
  std::memcpy(captured->dac.data(), frame.dac, captured->dac.size());
  return captured;
}

Recording::Recording(RecordingSettings settings) : settings_(std::move(settings)) {}

// Joins the thread through finish, since destroying a std::thread that is still joinable ends the
// program. Frames still queued are written first, unless the recording has failed.
Recording::~Recording() {
  finish(nullptr);
}

bool Recording::openWriter(std::string* error) {
  std::string problem = recordSettingsProblem(settings_);
  if (problem.empty()) {
    if (settings_.format == RecordFormat::gif) {
      writer_ = openGifWriter(settings_.path, settings_.framesPerSecond, &problem);
    } else if (settings_.format == RecordFormat::webp) {
      writer_ = openWebpWriterFromModule(settings_.path, settings_.framesPerSecond, &problem);
    } else if (settings_.format == RecordFormat::apng) {
      writer_ = openApngWriter(settings_.path, settings_.framesPerSecond, &problem);
    } else {
      const int scale = recordFormatEnlarges(settings_.format) ? settings_.scale : 1;
      const VideoSettings video{settings_.format, scale, settings_.framesPerSecond, settings_.look};
      writer_ = openVideoWriterFromModule(settings_.path, video, &problem);
    }
    // Runs only after an opener was tried and failed; settings refused above leave a file already
    // at that path alone.
    if (!writer_) removeUnfinishedFile(settings_.path);
  }
  if (writer_) return true;
  if (error) *error = problem;
  return false;
}

// Opens the writer on the caller's thread, so a failure is returned before any frame is taken.
// Calling start alone leaves the opening to run, whose failure shows up in finish.
bool Recording::open(std::string* error) {
  if (!openWriter(error)) return false;
  start();
  return true;
}

void Recording::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void Recording::addFrame(const PresentedFrame& frame) {
  // Checked without the lock just to spare the copy; the other overload checks again under it.
  if (failed_.load()) return;
  addFrame(captureFrame(frame));
}

void Recording::addFrame(std::shared_ptr<const CapturedFrame> frame) {
  std::unique_lock lock(mutex_);
  if (ended_ || failed_.load()) return;
  if (queue_.size() >= kQueuedFrames) {
    if (!settings_.waitWhenBehind) {
      dropped_.fetch_add(1);
      return;
    }
    // run notifies after each frame it takes, and a failure sets failed_ and notifies too, so a
    // caller waiting here is not left behind by a dead writer.
    changed_.wait(lock, [&] { return queue_.size() < kQueuedFrames || failed_.load(); });
    if (failed_.load()) return;
  }
  // Dropped frames return before this, so the clock and the count cover accepted frames only.
  lastClockNs_ = frame->clockNs;
  ++framesAdded_;
  queue_.push_back(std::move(frame));
  changed_.notify_all();
}

void Recording::end(uint64_t endClockNs) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  ended_ = true;
  // The end never comes before the last accepted frame: with that frame at 1000 ns, an end of 900
  // becomes 1000. Later calls change nothing.
  endClockNs_ = std::max(endClockNs, lastClockNs_);
  changed_.notify_all();
}

bool Recording::finish(std::string* error) {
  {
    std::lock_guard lock(mutex_);
    // Without an earlier end, the recording stops at the last accepted frame's time.
    if (!ended_) {
      ended_ = true;
      endClockNs_ = lastClockNs_;
      changed_.notify_all();
    }
  }
  // Joined with the mutex free, because run needs it to empty the queue; holding it here would
  // deadlock.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  // Each way out of run sets done_, so with the thread joined and no error, an unset done_ means
  // start was never called.
  if (error_.empty() && !done_.load()) error_ = "the recording was never started";
  if (error_.empty()) return true;
  if (error) *error = error_;
  return false;
}

uint64_t Recording::framesLeft() {
  std::lock_guard lock(mutex_);
  if (done_.load()) return 0;
  // The extra one stands for the frame being written or the file being closed, which the queue no
  // longer shows: 3 queued frames give 4 until done_ is set.
  return queue_.size() + (thread_.joinable() ? 1 : 0);
}

void Recording::run() {
  std::string problem;
  if (!writer_ && !openWriter(&problem)) {
    std::lock_guard lock(mutex_);
    error_ = problem;
    failed_.store(true);
    queue_.clear();
    done_.store(true);
    changed_.notify_all();
    return;
  }
  // Keeps the first error, and empties the queue so that a blocked addFrame wakes and returns.
  const auto fail = [&] {
    std::lock_guard lock(mutex_);
    if (error_.empty()) error_ = writer_->error();
    failed_.store(true);
    queue_.clear();
    changed_.notify_all();
  };
  bool writing = true;
  while (true) {
    std::shared_ptr<const CapturedFrame> frame;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
      // The wait ends with an empty queue only once ended_ is set, so frames accepted before the
      // end are all taken first.
      if (queue_.empty()) break;
      frame = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    // Writing happens outside the lock, so a slow encoder does not block addFrame while the queue
    // has room. After a failure the loop stays until the end is set, but writes nothing more.
    if (writing && !writer_->write(*frame)) {
      writing = false;
      writer_->abandon();
      fail();
    }
  }
  if (writing) {
    uint64_t endClockNs = 0;
    uint64_t frames = 0;
    {
      std::lock_guard lock(mutex_);
      endClockNs = endClockNs_;
      frames = framesAdded_;
    }
    // The writer was opened before any frame came, so without frames its file is removed and the
    // recording counts as failed.
    if (frames == 0) {
      writer_->abandon();
      removeUnfinishedFile(settings_.path);
      std::lock_guard lock(mutex_);
      error_ = mode13::host::quoted(settings_.path) + " was not written: no frame was presented";
      failed_.store(true);
    } else if (!writer_->finish(endClockNs)) {
      writer_->abandon();
      fail();
    }
  }
  // The writer is destroyed before done_ is set, so framesLeft reports 0 only after it is gone.
  writer_.reset();
  done_.store(true);
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

}  // namespace mode13::host
