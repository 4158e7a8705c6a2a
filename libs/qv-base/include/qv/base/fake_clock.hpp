// A clock for tests: time moves only when someone sleeps or calls advance().
//
// sleep_for() returns at once after moving the clock forward by the sleep, so
// code that waits 60 s runs in microseconds. Safe for many threads: each
// sleeper moves the shared time forward, which is enough for tests that only
// need waits to end and durations to add up.
#pragma once
#include <atomic>
#include <chrono>
#include <thread>

#include "qv/base/clock.hpp"

namespace qv {

class FakeClock : public Clock {
 public:
  explicit FakeClock(std::chrono::system_clock::time_point wall_start =
                         std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)))
      : wall_start_(wall_start) {}

  TimePoint now() const override { return TimePoint(Millis(elapsed_ms_.load())); }
  std::chrono::system_clock::time_point wall_now() const override {
    return wall_start_ + Millis(elapsed_ms_.load());
  }
  void sleep_for(Millis d) override {
    advance(d);
    std::this_thread::yield();
  }
  void advance(Millis d) { elapsed_ms_ += d.count() > 0 ? d.count() : 0; }
  // Total time all sleeps and advances have added.
  Millis elapsed() const { return Millis(elapsed_ms_.load()); }

 private:
  // Constant after construction.
  const std::chrono::system_clock::time_point wall_start_;
  std::atomic<std::int64_t> elapsed_ms_{0};
};

}  // namespace qv
