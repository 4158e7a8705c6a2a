// A scripted game transport for sweep tests: each map request is answered
// by a test's script from the chunk ids it asks for, and every request is
// recorded. Header-only, so that it is compiled only into the tests that
// include it. Safe to call from several request threads at once.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qv/codec/records.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"
#include "qv/game/game_transport.hpp"

namespace qv::muster::testing {

using ChunkIds = std::vector<std::int64_t>;

struct SentRequest {
  codec::Int route = 0;
  ChunkIds ids;
  std::optional<std::string> endpoint;
  bool log = false;
};

// The ids of a map request payload [[ids], [zeros], [], []]; empty when the
// payload has another shape.
inline ChunkIds payload_ids(const codec::PackValue& payload) {
  ChunkIds ids;
  const auto* outer = payload.if_array();
  if (outer == nullptr || outer->empty() || (*outer)[0].if_array() == nullptr) return ids;
  for (const auto& id : *(*outer)[0].if_array()) {
    if (const auto value = codec::as_integer(id)) ids.push_back(static_cast<std::int64_t>(*value));
  }
  return ids;
}

inline game::TransportResult no_answer(std::string message = "no response in 20s") {
  return tl::unexpected(game::TransportError{std::move(message), true});
}

inline game::TransportResult error_answer(std::string message = "the server did not return route 312") {
  return tl::unexpected(game::TransportError{std::move(message), false});
}

// The answer the game server gives `world` (realm `k`) for `ids`, through
// the real record splitter.
inline game::TransportResult world_answer(const codec::testing::MapWorld& world, const ChunkIds& ids,
                                          codec::Int k) {
  const std::vector<codec::Int> wanted(ids.begin(), ids.end());
  const auto bytes = codec::testing::map_chunk_answer(world, 1, wanted, k);
  game::TransportReply reply;
  for (auto& record : codec::split_frames(bytes)) {
    if (record.route == codec::kMapChunkRoute) reply.records.push_back(std::move(record));
  }
  reply.answer_size = bytes.size();
  return reply;
}

class ScriptedTransport : public game::GameTransport {
 public:
  using Script = std::function<game::TransportResult(const ChunkIds& ids)>;

  explicit ScriptedTransport(Script script) : script_(std::move(script)) {}

  game::TransportResult request(codec::Int route, const codec::PackValue& payload,
                                const std::optional<std::string>& endpoint, bool log,
                                std::chrono::nanoseconds) override {
    SentRequest sent{route, payload_ids(payload), endpoint, log};
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(sent);
    }
    const int now = ++in_flight_;
    int seen = max_in_flight_.load();
    while (now > seen && !max_in_flight_.compare_exchange_weak(seen, now)) {
    }
    auto outcome = script_(sent.ids);
    --in_flight_;
    return outcome;
  }

  std::string page_problem() override {
    std::lock_guard lock(mutex_);
    return problem_;
  }

  // Busy for the next `polls` questions, then free.
  bool is_busy() override {
    std::lock_guard lock(mutex_);
    if (busy_polls_ > 0) {
      --busy_polls_;
      return true;
    }
    return busy_forever_;
  }

  void set_problem(std::string problem) {
    std::lock_guard lock(mutex_);
    problem_ = std::move(problem);
  }
  void set_busy_polls(int polls) {
    std::lock_guard lock(mutex_);
    busy_polls_ = polls;
  }
  void set_busy_forever(bool busy) {
    std::lock_guard lock(mutex_);
    busy_forever_ = busy;
  }

  std::vector<SentRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  int max_in_flight() const { return max_in_flight_.load(); }

 private:
  const Script script_;

  std::atomic<int> in_flight_{0};
  std::atomic<int> max_in_flight_{0};

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::vector<SentRequest> sent_;
  std::string problem_;
  int busy_polls_ = 0;
  bool busy_forever_ = false;
};

// A flag that test threads wait on with a bound, so a broken sweep fails the
// test instead of hanging it.
class Signal {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Lets the first `count` arrivals wait until all of them are there.
class Gate {
 public:
  explicit Gate(int count) : count_(count) {}
  // True when the gate opened within the bound.
  bool arrive(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    if (++arrived_ >= count_) {
      changed_.notify_all();
      return true;
    }
    return changed_.wait_for(lock, bound, [&] { return arrived_ >= count_; });
  }

 private:
  const int count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

}  // namespace qv::muster::testing
