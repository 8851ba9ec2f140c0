// Jobs run on a few threads of their own and their results taken in the order the jobs came: a
// recording whose frames compress independently keeps several cores busy and still writes them
// one after the other.
#pragma once

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mode13::host {

// The cores this process may run on (taskset and containers limit them).
inline int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

template <typename Result>
class OrderedWorkers {
 public:
  explicit OrderedWorkers(int threads) {
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { work(); });
  }

  // Waits for the jobs that have started; the others are dropped.
  ~OrderedWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      waiting_.clear();
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }

  void submit(std::function<Result()> job) {
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    {
      std::lock_guard lock(mutex_);
      order_.push_back(slot);
      waiting_.push_back(std::move(slot));
    }
    changed_.notify_all();
  }

  // Jobs submitted whose results have not been taken.
  size_t outstanding() const {
    std::lock_guard lock(mutex_);
    return order_.size();
  }

  // Waits for the oldest job that was submitted and not taken (there must be one).
  Result takeOldest() {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Slot> slot = order_.front();
    changed_.wait(lock, [&] { return slot->result.has_value(); });
    order_.pop_front();
    return std::move(*slot->result);
  }

 private:
  struct Slot {
    std::function<Result()> job;
    std::optional<Result> result;
  };

  void work() {
    while (true) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        slot = std::move(waiting_.front());
        waiting_.pop_front();
      }
      Result result = slot->job();
      {
        std::lock_guard lock(mutex_);
        slot->result = std::move(result);
      }
      changed_.notify_all();
    }
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Slot>> order_;    // every job not taken, oldest first
  std::deque<std::shared_ptr<Slot>> waiting_;  // the jobs no thread has started
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace mode13::host
