// Polls a condition in real time, for browser tests that wait on a page or
// a stand-in.
#pragma once
#include <chrono>
#include <thread>

namespace qv::testing {

// True once `condition()` holds, checked every 50 ms; its last value after
// `timeout`.
template <class Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

}  // namespace qv::testing
