// The users whose own invitation the chat service refused, remembered for
// 6 hours so that later checks do not ask again.
//
// One table serves the whole process (refused_invites()); it starts empty
// and is never saved, so a restart forgets it. Times are the monotonic time
// of a qv::Clock. Thread-safe: its mutex is held only for one lookup or one
// insertion, so two chat checks running at once share it safely.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "qv/base/clock.hpp"

namespace qv::muster {

class RefusedInvites {
 public:
  // How long a refusal counts (6 hours).
  static constexpr std::chrono::seconds kMemory{21600};

  // Notes that `user_id`'s invitation was refused at `at`.
  void record(const std::string& user_id, Clock::TimePoint at);
  // True when `user_id` was refused less than kMemory before `now`. Drops
  // every entry that has reached kMemory.
  bool holds(const std::string& user_id, Clock::TimePoint now);

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::unordered_map<std::string, Clock::TimePoint> refused_at_;
};

// The table of this process.
RefusedInvites& refused_invites();

}  // namespace qv::muster
