#include "publishing/refused_invites.hpp"

namespace qv::muster {

void RefusedInvites::record(const std::string& user_id, Clock::TimePoint at) {
  std::lock_guard lock(mutex_);
  refused_at_[user_id] = at;
}

bool RefusedInvites::holds(const std::string& user_id, Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  std::erase_if(refused_at_, [&](const auto& entry) { return now - entry.second >= kMemory; });
  return refused_at_.contains(user_id);
}

RefusedInvites& refused_invites() {
  static RefusedInvites table;
  return table;
}

}  // namespace qv::muster
