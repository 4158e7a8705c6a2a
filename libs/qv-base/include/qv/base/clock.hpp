// The time source of every wait and measurement.
//
// Code that waits or measures takes a Clock& so that tests can run a 60 s
// wait in a millisecond (FakeClock in fake_clock.hpp). system_clock() is the
// real one. Implementations are safe to use from many threads at once.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace qv {

using Millis = std::chrono::milliseconds;

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for deadlines and durations.
  virtual TimePoint now() const = 0;
  // Wall-clock time, for stamps stored in files (Unix seconds and the like).
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Sleeps for `d`.
  virtual void sleep_for(Millis d) = 0;

  // Sleeps for `d` but returns early once `stop` is set; it looks at the flag
  // at least every `step`. Returns true when it ended because of the flag.
  virtual bool sleep_unless(Millis d, const std::atomic<bool>& stop, Millis step = Millis(50));

  // Seconds since 1970-01-01 UTC, with fractions.
  double unix_seconds() const;
};

// The real clock; lives for the whole process.
Clock& system_clock();

}  // namespace qv
