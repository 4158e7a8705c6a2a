#include "search/realm_list.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::muster {
namespace {

std::vector<std::int64_t> first_occurrences(std::vector<std::int64_t> realms) {
  std::vector<std::int64_t> kept;
  std::set<std::int64_t> seen;
  for (const auto realm : realms) {
    if (seen.insert(realm).second) kept.push_back(realm);
  }
  return kept;
}

bool holds(std::span<const std::int64_t> realms, std::int64_t realm) {
  return std::find(realms.begin(), realms.end(), realm) != realms.end();
}

// The walk shared by the search and the start dialog: base - i, then
// base + i, for i = 1..5000, stopping once `count` are taken. A candidate
// that would lie outside the 64-bit range does not exist and is skipped.
template <class Accept>
std::vector<std::int64_t> walk_neighbours(std::int64_t base, std::int64_t count, Accept accept) {
  std::vector<std::int64_t> found;
  if (count <= 0) return found;
  const auto wanted = static_cast<std::uint64_t>(count);
  for (std::int64_t step = 1; step <= kNeighbourSteps; ++step) {
    for (const bool below : {true, false}) {
      if (found.size() >= wanted) return found;
      std::int64_t candidate = 0;
      const bool overflow = below ? __builtin_sub_overflow(base, step, &candidate)
                                  : __builtin_add_overflow(base, step, &candidate);
      if (overflow || candidate < 1) continue;
      if (accept(candidate)) found.push_back(candidate);
    }
  }
  return found;
}

}  // namespace

bool realm_usable(const RealmDirectory& directory, std::int64_t realm) {
  return !directory.is_realm_blocked(realm) && directory.realm_address(realm).has_value();
}

FixedRealmSchedule::FixedRealmSchedule(std::vector<std::int64_t> realms, Usable usable,
                                       double interval_s, Clock& clock)
    : realms_(first_occurrences(std::move(realms))),
      usable_(std::move(usable)),
      interval_s_(std::isnan(interval_s) || interval_s < 0.0 ? 0.0 : interval_s),
      clock_(clock) {}

std::vector<std::int64_t> FixedRealmSchedule::take_due(bool cycle_start) {
  std::lock_guard lock(mutex_);
  if (realms_.empty()) return {};
  const double now = std::max(0.0, clock_.unix_seconds());
  const bool due = interval_s_ <= 0.0 ? cycle_start : now >= next_due_;
  if (!due) return {};
  next_due_ = now + interval_s_;
  std::vector<std::int64_t> result;
  for (const auto realm : realms_) {
    if (!usable_ || usable_(realm)) result.push_back(realm);
  }
  return result;
}

std::vector<std::int64_t> neighbour_realms(std::int64_t base, std::int64_t count,
                                           const FixedRealmSchedule* schedule,
                                           const RealmDirectory& directory) {
  return walk_neighbours(base, count, [&](std::int64_t candidate) {
    if (schedule != nullptr && holds(schedule->realms(), candidate)) return false;
    return realm_usable(directory, candidate);
  });
}

std::vector<std::int64_t> preview_neighbour_realms(std::int64_t base, std::int64_t count,
                                                   std::span<const std::int64_t> leave_out,
                                                   const RealmDirectory& directory) {
  return walk_neighbours(base, count, [&](std::int64_t candidate) {
    return !holds(leave_out, candidate) && directory.realm_address(candidate).has_value();
  });
}

RealmQueue::RealmQueue(std::vector<std::int64_t> realms, std::shared_ptr<FixedRealmSchedule> schedule,
                       FixedRealmNotifier notifier)
    : schedule_(std::move(schedule)), notifier_(std::move(notifier)), pending_(realms.begin(), realms.end()) {
  std::vector<std::int64_t> queued;
  {
    std::lock_guard lock(mutex_);
    queued = queue_due_fixed_locked(/*cycle_start=*/true);
  }
  notify(queued);
}

std::optional<std::int64_t> RealmQueue::next() {
  std::vector<std::int64_t> queued;
  std::optional<std::int64_t> realm;
  {
    std::lock_guard lock(mutex_);
    queued = queue_due_fixed_locked(/*cycle_start=*/false);
    if (!pending_.empty()) {
      realm = pending_.front();
      pending_.pop_front();
      in_flight_.insert(*realm);
    }
  }
  notify(queued);
  return realm;
}

void RealmQueue::finish(std::int64_t realm) {
  std::lock_guard lock(mutex_);
  if (const auto it = in_flight_.find(realm); it != in_flight_.end()) in_flight_.erase(it);
}

void RealmQueue::give_back(std::int64_t realm) {
  std::lock_guard lock(mutex_);
  if (const auto it = in_flight_.find(realm); it != in_flight_.end()) in_flight_.erase(it);
  pending_.push_front(realm);
}

std::vector<std::int64_t> RealmQueue::drain() {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> left(pending_.begin(), pending_.end());
  pending_.clear();
  return left;
}

std::vector<std::int64_t> RealmQueue::not_pending_or_in_flight(std::span<const std::int64_t> realms) const {
  std::lock_guard lock(mutex_);
  return not_queued_locked(realms);
}

std::vector<std::int64_t> RealmQueue::not_queued_locked(std::span<const std::int64_t> realms) const {
  std::vector<std::int64_t> result;
  for (const auto realm : realms) {
    if (!in_flight_.contains(realm) && std::find(pending_.begin(), pending_.end(), realm) == pending_.end()) {
      result.push_back(realm);
    }
  }
  return result;
}

std::vector<std::int64_t> RealmQueue::queue_due_fixed_locked(bool cycle_start) {
  if (!schedule_) return {};
  const auto due = schedule_->take_due(cycle_start);
  if (due.empty()) return {};
  auto kept = not_queued_locked(due);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) pending_.push_front(*it);
  return kept;
}

void RealmQueue::notify(const std::vector<std::int64_t>& queued) const {
  if (!queued.empty() && notifier_) notifier_(queued);
}

}  // namespace qv::muster
