#include "qv/base/clock.hpp"

#include <algorithm>
#include <thread>

namespace qv {

bool Clock::sleep_unless(Millis d, const std::atomic<bool>& stop, Millis step) {
  if (step.count() <= 0) step = Millis(1);
  const TimePoint until = now() + d;
  while (!stop.load()) {
    const TimePoint t = now();
    if (t >= until) return false;
    sleep_for(std::min<Millis>(step, std::chrono::duration_cast<Millis>(until - t) + Millis(1)));
  }
  return true;
}

double Clock::unix_seconds() const {
  return std::chrono::duration<double>(wall_now().time_since_epoch()).count();
}

namespace {
class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
  void sleep_for(Millis d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& system_clock() {
  // Never destroyed: detached workers may still be waiting on it while the
  // process ends and static objects go.
  static SystemClock* const clock = new SystemClock;
  return *clock;
}

}  // namespace qv
