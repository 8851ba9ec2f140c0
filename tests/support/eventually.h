// Waiting in a test for what the program under test does in its own time: a condition polled
// until it holds, with limits generous enough for a loaded machine and the sanitizers.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace mode13::testing {

// Whether the condition held within the limit (it is asked once more when the limit has passed).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(60),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(poll);
  }
  return condition();
}

}  // namespace mode13::testing
