// Which realms a search sweeps, and in which order.
//
// A search sweeps the neighbours of a base realm (base - 1, base + 1,
// base - 2, ...) and fixed realms the user names, which go first and, when
// asked, again at an interval. Realms that are blocked or have no known
// server are left out. The realms of one cycle wait in a RealmQueue from
// which every window worker takes its next realm; the manual search uses the
// same queue without fixed realms.
//
// A realm number is a signed 64-bit integer; real realms start at 1.
//
// Threads: RealmQueue and FixedRealmSchedule may be used from any number of
// threads at once. Lock order: the queue's mutex, then the schedule's, then
// whatever the RealmDirectory takes; nothing takes them the other way round.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "qv/base/clock.hpp"

namespace qv::muster {

// Where a realm's server is and whether the user blocked it. The
// application implements it over its realm-host map and blocked realms;
// each operation takes only its own lock and may be called from any thread.
class RealmDirectory {
 public:
  virtual ~RealmDirectory() = default;
  // The realm's endpoint address, or none when no server is known for it.
  virtual std::optional<std::string> realm_address(std::int64_t realm) const = 0;
  virtual bool is_realm_blocked(std::int64_t realm) const = 0;
};

// True when the realm is not blocked and has a known server. The blocked
// test comes first; the address is asked only for a realm that is not
// blocked.
bool realm_usable(const RealmDirectory& directory, std::int64_t realm);

// Steps of the neighbour walk on each side of the base realm.
inline constexpr std::int64_t kNeighbourSteps = 5000;

// The fixed realms of one auto search and when they are next due; shared by
// the run and every RealmQueue of its cycles.
class FixedRealmSchedule {
 public:
  using Usable = std::function<bool(std::int64_t)>;

  // `realms` in the order typed (a later repeat is dropped); `usable` tells
  // which of them may be swept now; `interval_s` is the repeat interval in
  // seconds (below 0 or not a number counts as 0: once per cycle). The
  // realms are due at once. `clock` must outlive the schedule.
  FixedRealmSchedule(std::vector<std::int64_t> realms, Usable usable, double interval_s,
                     Clock& clock = system_clock());

  FixedRealmSchedule(const FixedRealmSchedule&) = delete;
  FixedRealmSchedule& operator=(const FixedRealmSchedule&) = delete;

  // The usable fixed realms when they are due now, in their order, and the
  // next due time moved on; empty when none is due. With an interval of 0
  // they are due only at a cycle start; otherwise whenever the interval has
  // passed since they were last taken.
  std::vector<std::int64_t> take_due(bool cycle_start);

  // All fixed realms, usable or not, each once, in the order typed.
  const std::vector<std::int64_t>& realms() const { return realms_; }
  double interval_s() const { return interval_s_; }

 private:
  // Constant after construction.
  const std::vector<std::int64_t> realms_;
  const Usable usable_;
  const double interval_s_;
  Clock& clock_;

  // Guarded by mutex_.
  std::mutex mutex_;
  double next_due_ = 0.0;  // Unix seconds.
};

// The neighbours of `base`, at most `count`, in walk order: base - 1,
// base + 1, base - 2, base + 2, ... for up to 5000 steps each side. Left out:
// realms below 1 or beyond the 64-bit range, every realm of `schedule`
// (usable or not; `schedule` may be null), blocked realms and realms with no
// known server. Count 0 or less gives an empty list without asking the
// directory.
std::vector<std::int64_t> neighbour_realms(std::int64_t base, std::int64_t count,
                                           const FixedRealmSchedule* schedule,
                                           const RealmDirectory& directory);

// The list the start dialog shows: the same walk, leaving out exactly
// `leave_out` and realms with no known server, without the blocked test.
std::vector<std::int64_t> preview_neighbour_realms(std::int64_t base, std::int64_t count,
                                                   std::span<const std::int64_t> leave_out,
                                                   const RealmDirectory& directory);

// Told which fixed realms were just put at the front of a queue.
using FixedRealmNotifier = std::function<void(const std::vector<std::int64_t>&)>;

// The realms of one cycle (or of a manual search) waiting for the workers.
class RealmQueue {
 public:
  // A queue holding `realms` in order (taken as given), with the due fixed
  // realms of `schedule` in front of them. The notifier, when given, is told
  // of every batch of fixed realms queued, without the queue's lock held, on
  // the thread that caused it.
  explicit RealmQueue(std::vector<std::int64_t> realms,
                      std::shared_ptr<FixedRealmSchedule> schedule = nullptr,
                      FixedRealmNotifier notifier = {});

  RealmQueue(const RealmQueue&) = delete;
  RealmQueue& operator=(const RealmQueue&) = delete;

  // Queues the fixed realms that are due, then takes the front realm and
  // marks it in flight; none when nothing is pending.
  std::optional<std::int64_t> next();

  // The realm's sweep ended: it is no longer in flight.
  void finish(std::int64_t realm);

  // The realm's sweep failed: it goes to the very front of the queue, so
  // the next next() of any worker returns it.
  void give_back(std::int64_t realm);

  // Every pending realm in queue order; the queue is left empty. Realms in
  // flight stay so.
  std::vector<std::int64_t> drain();

  // The realms of `realms` that are neither pending nor in flight, in order.
  std::vector<std::int64_t> not_pending_or_in_flight(std::span<const std::int64_t> realms) const;

 private:
  // Requires: mutex_ held. Puts the due fixed realms in front and returns
  // those queued, for the notifier.
  std::vector<std::int64_t> queue_due_fixed_locked(bool cycle_start);
  std::vector<std::int64_t> not_queued_locked(std::span<const std::int64_t> realms) const;
  void notify(const std::vector<std::int64_t>& queued) const;

  // Constant after construction.
  const std::shared_ptr<FixedRealmSchedule> schedule_;
  const FixedRealmNotifier notifier_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::deque<std::int64_t> pending_;
  std::multiset<std::int64_t> in_flight_;
};

}  // namespace qv::muster
