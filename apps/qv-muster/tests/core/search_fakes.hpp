// Fakes of the auto search's seams: a recording event sink, a realm
// directory, scripted game windows, an external sender and screen posters.
// Header-only, so that only the tests that include it compile it. Every fake
// is safe to call from several threads at once.
//
// [SECTION] helpers
// [SECTION] event sink
// [SECTION] realm directory
// [SECTION] game windows
// [SECTION] publishing routes
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "search/search_context.hpp"
#include "search/search_routes.hpp"
#include "search/sweep_event.hpp"

namespace qv::muster::testing {

// [SECTION] helpers

// Waits in real time, at most `bound`, until `done` holds; true when it did.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline HouseRecord house(std::int64_t k, std::int64_t x, std::int64_t y, std::size_t marches = 0) {
  HouseRecord record;
  record.k = k;
  record.x = x;
  record.y = y;
  for (std::size_t i = 0; i < marches; ++i) {
    record.marches.push_back(MarchRecord{.units = 100, .player = "p", .arrival = 1});
  }
  return record;
}

// [SECTION] event sink

// Keeps every event in the order it arrived; `hook` (optional) sees each one
// first, on the sending thread.
class RecordingSink {
 public:
  SweepEventSink sink() {
    return [this](SweepEvent event) {
      std::function<void(const SweepEvent&)> hook;
      {
        std::lock_guard lock(mutex_);
        hook = hook_;
      }
      if (hook) hook(event);
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    };
  }
  void set_hook(std::function<void(const SweepEvent&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  std::vector<SweepEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Forgets the events and the hook.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    hook_ = {};
  }
  // The events' kind names, leaving out those in `skip`.
  std::vector<std::string> names(const std::set<std::string>& skip = {}) const {
    std::vector<std::string> out;
    for (const auto& event : events()) {
      std::string name(sweep_event_name(event));
      if (!skip.contains(name)) out.push_back(name);
    }
    return out;
  }
  template <class T>
  std::vector<T> of() const {
    std::vector<T> out;
    for (const auto& event : events()) {
      if (const T* kind = event.as<T>()) out.push_back(*kind);
    }
    return out;
  }
  template <class T>
  std::size_t count() const {
    return of<T>().size();
  }
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& notice : of<SweepEvent::Notice>()) out.push_back(notice.text);
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SweepEvent> events_;
  std::function<void(const SweepEvent&)> hook_;
};

// [SECTION] realm directory

// Realms with a known server (all from 1 to 100 unless told otherwise) and
// blocked realms.
class FakeDirectory : public RealmDirectory {
 public:
  explicit FakeDirectory(std::set<std::int64_t> known = {}, std::set<std::int64_t> blocked = {})
      : known_(std::move(known)), blocked_(std::move(blocked)) {
    if (known_.empty()) {
      for (std::int64_t r = 1; r <= 100; ++r) known_.insert(r);
    }
  }
  std::optional<std::string> realm_address(std::int64_t realm) const override {
    if (!known_.contains(realm)) return std::nullopt;
    return fmt::format("https://s1.quelvane.test/tarsen-realm{}", realm);
  }
  bool is_realm_blocked(std::int64_t realm) const override { return blocked_.contains(realm); }

 private:
  std::set<std::int64_t> known_;  // Constant after construction.
  const std::set<std::int64_t> blocked_;
};

// [SECTION] game windows

// A sweep result that read the whole realm and found `houses`.
inline SweepProgress good_sweep(std::vector<HouseRecord> houses = {}) {
  SweepProgress progress;
  progress.houses = std::move(houses);
  progress.answered = kRealmChunks;
  progress.total = kRealmChunks;
  progress.requests = 100;
  progress.finished = true;
  return progress;
}

inline SweepProgress gave_up_sweep() {
  SweepProgress progress;
  progress.failed = kRealmChunks;
  progress.total = kRealmChunks;
  progress.gave_up = true;
  progress.finished = true;
  progress.messages.push_back("the page did not answer 3 requests in a row");
  return progress;
}

// A game window whose sweeps, reloads and posts follow a test's script.
// By default it is ready, every sweep reads the whole realm and finds the
// houses planted in it, reloads succeed, posts go out in every chat.
class FakeWindow : public SearchWindow {
 public:
  using SweepScript = std::function<SweepProgress(std::int64_t realm, int nth_sweep_of_realm)>;
  using PostScript = std::function<PostOutcome(const HouseRecord& house, const std::vector<std::string>& chats)>;

  explicit FakeWindow(std::string label) : label_(std::move(label)) {}

  // SearchWindow.
  std::string label() const override { return label_; }
  bool is_ready() const override { return ready_.load(); }
  bool take_ready() override { return ready_.exchange(false); }
  bool is_busy() const override { return busy_.load(); }
  void set_busy(bool busy) override {
    busy_.store(busy);
    std::lock_guard lock(mutex_);
    busy_calls_.push_back(busy);
  }
  std::string page_problem() const override {
    std::lock_guard lock(mutex_);
    return problem_;
  }
  void set_current_realm(std::optional<std::int64_t> realm) override {
    std::lock_guard lock(mutex_);
    current_realm_ = realm;
  }
  SweepProgress sweep_realm(const SweepRequest& request) override {
    std::int64_t realm = 0;
    int nth = 0;
    SweepScript script;
    std::function<void(std::int64_t)> before;
    {
      std::lock_guard lock(mutex_);
      realm = current_realm_.value_or(-1);
      nth = ++sweeps_of_[realm];
      swept_.push_back(realm);
      requests_.push_back(request);
      script = sweep_script_;
      before = before_sweep_;
    }
    if (before) before(realm);
    if (request.stop && request.stop->load()) {
      SweepProgress cancelled;
      cancelled.cancelled = true;
      cancelled.finished = true;
      return cancelled;
    }
    SweepProgress result = script ? script(realm, nth) : good_sweep(planted(realm));
    if (request.house_sink) {
      for (const auto& found : result.houses) request.house_sink(found);
    }
    return result;
  }
  void request_stop() override { stop_requests_.fetch_add(1); }
  bool reload(StopFlag cancel) override {
    std::function<bool()> script;
    {
      std::lock_guard lock(mutex_);
      ++reloads_;
      script = reload_script_;
    }
    const bool ok = script ? script() : true;
    if (ok) {
      ready_.store(true);
      std::lock_guard lock(mutex_);
      problem_.clear();
    }
    return ok;
  }
  PostOutcome post_house(std::int64_t k, std::int64_t x, std::int64_t y,
                         const std::vector<std::string>& chats, StopFlag cancel) override {
    PostScript script;
    {
      std::lock_guard lock(mutex_);
      posts_.push_back(testing::house(k, x, y));
      script = post_script_;
    }
    if (script) return script(testing::house(k, x, y), chats);
    PostOutcome outcome;
    for (const auto& chat : chats) outcome.posted.push_back(PostedEntry{.ms = 5, .name = chat, .route = "socket"});
    outcome.any_posted = !chats.empty();
    return outcome;
  }
  std::vector<FailedChat> resolve_chats(const std::vector<std::string>& chats, StopFlag cancel) override {
    std::lock_guard lock(mutex_);
    std::vector<FailedChat> missing;
    for (const auto& chat : chats) {
      if (missing_chats_.contains(chat)) missing.emplace_back(chat, "this account is not in any chat named '" + chat + "'");
    }
    return missing;
  }
  bool network_alive() const override { return network_alive_.load(); }

  // Script.
  void plant(std::int64_t realm, HouseRecord found) {
    std::lock_guard lock(mutex_);
    planted_[realm].push_back(std::move(found));
  }
  void set_ready(bool ready) { ready_.store(ready); }
  void set_busy_flag(bool busy) { busy_.store(busy); }
  void set_problem(std::string problem) {
    std::lock_guard lock(mutex_);
    problem_ = std::move(problem);
  }
  void set_network_alive(bool alive) { network_alive_.store(alive); }
  void on_sweep(SweepScript script) {
    std::lock_guard lock(mutex_);
    sweep_script_ = std::move(script);
  }
  void before_sweep(std::function<void(std::int64_t realm)> hook) {
    std::lock_guard lock(mutex_);
    before_sweep_ = std::move(hook);
  }
  void on_reload(std::function<bool()> script) {
    std::lock_guard lock(mutex_);
    reload_script_ = std::move(script);
  }
  void on_post(PostScript script) {
    std::lock_guard lock(mutex_);
    post_script_ = std::move(script);
  }
  void set_missing_chats(std::set<std::string> chats) {
    std::lock_guard lock(mutex_);
    missing_chats_ = std::move(chats);
  }

  // What happened.
  std::vector<std::int64_t> swept() const {
    std::lock_guard lock(mutex_);
    return swept_;
  }
  std::vector<SweepRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<HouseRecord> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  std::vector<bool> busy_calls() const {
    std::lock_guard lock(mutex_);
    return busy_calls_;
  }
  int reloads() const {
    std::lock_guard lock(mutex_);
    return reloads_;
  }
  int stop_requests() const { return stop_requests_.load(); }

 private:
  std::vector<HouseRecord> planted(std::int64_t realm) const {
    std::lock_guard lock(mutex_);
    auto it = planted_.find(realm);
    return it == planted_.end() ? std::vector<HouseRecord>{} : it->second;
  }

  const std::string label_;
  std::atomic<bool> ready_{true};
  std::atomic<bool> busy_{false};
  std::atomic<bool> network_alive_{false};
  std::atomic<int> stop_requests_{0};

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::string problem_;
  std::optional<std::int64_t> current_realm_;
  std::map<std::int64_t, std::vector<HouseRecord>> planted_;
  std::map<std::int64_t, int> sweeps_of_;
  SweepScript sweep_script_;
  std::function<void(std::int64_t)> before_sweep_;
  std::function<bool()> reload_script_;
  PostScript post_script_;
  std::set<std::string> missing_chats_;
  std::vector<std::int64_t> swept_;
  std::vector<SweepRequest> requests_;
  std::vector<HouseRecord> posts_;
  std::vector<bool> busy_calls_;
  int reloads_ = 0;
};

// [SECTION] publishing routes

// External destinations that answer from a fixed list of results.
class FakeExternal : public ExternalSender {
 public:
  explicit FakeExternal(std::vector<DestinationResult> results = {{.name = "Discord", .ms = 12, .error = ""}})
      : results_(std::move(results)) {}
  bool is_enabled() const override { return enabled_.load(); }
  std::vector<DestinationResult> send_house(const HouseRecord& found) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(found);
    return results_;
  }
  void set_enabled(bool enabled) { enabled_.store(enabled); }
  std::vector<HouseRecord> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  const std::vector<DestinationResult> results_;
  std::atomic<bool> enabled_{true};
  mutable std::mutex mutex_;
  std::vector<HouseRecord> sent_;
};

// A screen route that posts in one chat, or fails with `error` when set.
class FakeScreen : public ScreenPoster {
 public:
  explicit FakeScreen(std::string name, std::optional<std::string> error = std::nullopt)
      : name_(std::move(name)), error_(std::move(error)) {}
  bool is_enabled() const override { return enabled_.load(); }
  std::string name() const override { return name_; }
  PostOutcome post(const HouseRecord& found, StopFlag stop) override {
    {
      std::lock_guard lock(mutex_);
      posted_.push_back(found);
    }
    PostOutcome outcome;
    if (error_) {
      outcome.failed.emplace_back("houses", *error_);
    } else {
      outcome.posted.push_back(PostedEntry{.ms = 900, .name = "houses", .route = "screen"});
      outcome.any_posted = true;
    }
    return outcome;
  }
  void set_enabled(bool enabled) { enabled_.store(enabled); }
  std::vector<HouseRecord> posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  const std::string name_;
  const std::optional<std::string> error_;
  std::atomic<bool> enabled_{true};
  mutable std::mutex mutex_;
  std::vector<HouseRecord> posted_;
};

// True once no post waits for a poster and none is in flight.
inline bool posters_idle(SearchContext& context) {
  std::lock_guard lock(context.pending().mutex);
  return context.pending().items.empty() && context.pending().in_flight == 0;
}

}  // namespace qv::muster::testing
