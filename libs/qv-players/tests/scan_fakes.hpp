// A scripted game page for the scan tests: every request is recorded and
// answered by the test's script, by default from a small realm whose
// answers are built as the game builds them.
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qv/codec/records.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"
#include "qv/codec/testing/player_builder.hpp"
#include "qv/game/game_transport.hpp"
#include "qv/players/requests.hpp"

namespace qv::players::testing {

using codec::Int;
using codec::testing::WorldCity;
using codec::testing::WorldPlayer;

struct SentRequest {
  Int route = 0;
  std::vector<Int> ids;
  std::optional<std::string> endpoint;
  std::thread::id thread;
};

inline game::TransportResult reply_of(const codec::Bytes& answer, Int route) {
  game::TransportReply reply;
  reply.answer_size = answer.size();
  for (auto& record : codec::split_frames(answer)) {
    if (record.route == route) reply.records.push_back(std::move(record));
  }
  return reply;
}

// Realm kRealm with `owners` owners (ids 1001, 1002, ...), each with one
// city in chunk 10 * i; owner 1001 has a second city in the same chunk,
// listed after its first; chunk 3 shows a city of realm kRealm + 1 whose
// owner (9999) has no city here but a profile in every profiles answer.
struct ScanWorld {
  static constexpr Int kRealm = 7;
  static constexpr Int kStranger = 9999;

  explicit ScanWorld(int owners) {
    for (int i = 0; i < owners; ++i) {
      const Int id = 1001 + i;
      map.add_entity(10 * i, codec::testing::city_entity(
                                 WorldCity{.owner_id = id, .k = kRealm, .x = i, .y = 2 * i, .name = "first"}));
      players[id] = WorldPlayer{.id = id, .account = "qv:" + std::to_string(1001 + i),
                                .name = "P" + std::to_string(i), .might = Int(1000 * i), .clan_id = std::nullopt,
                                .clan = "", .k = kRealm, .x = i, .y = 2 * i};
    }
    if (owners > 0) {
      map.add_entity(0, codec::testing::city_entity(
                            WorldCity{.owner_id = 1001, .k = kRealm, .x = 500, .y = 500, .name = "second"}));
    }
    map.add_entity(3, codec::testing::city_entity(WorldCity{.owner_id = kStranger, .k = kRealm + 1, .x = 1, .y = 1}));
    WorldPlayer& stranger = players[kStranger];
    stranger.id = kStranger;
    stranger.account = "qv:9999";
    stranger.name = "stranger";
    stranger.k = kRealm + 1;
  }

  game::TransportResult answer(Int route, const std::vector<Int>& ids) const {
    if (route == codec::kMapChunkRoute) {
      return reply_of(codec::testing::map_chunk_answer(map, 1, ids, kRealm), route);
    }
    std::vector<WorldPlayer> asked;
    for (Int id : ids) {
      if (auto it = players.find(id); it != players.end()) asked.push_back(it->second);
    }
    asked.push_back(players.at(kStranger));
    return reply_of(codec::testing::profiles_answer(1, asked), route);
  }

  codec::testing::MapWorld map;
  std::map<Int, WorldPlayer> players;
};

class ScriptedTransport : public game::GameTransport {
 public:
  using Script = std::function<game::TransportResult(const SentRequest&)>;

  explicit ScriptedTransport(Script script) : script_(std::move(script)) {}

  game::TransportResult request(Int route, const codec::PackValue& payload,
                                const std::optional<std::string>& endpoint, bool,
                                std::chrono::nanoseconds) override {
    SentRequest sent{route, {}, endpoint, std::this_thread::get_id()};
    if (const auto* outer = payload.if_array(); outer && !outer->empty() && (*outer)[0].if_array()) {
      for (const auto& id : *(*outer)[0].if_array()) sent.ids.push_back(*id.if_int());
    }
    {
      std::lock_guard lock(mutex_);
      sent_.push_back(sent);
    }
    return script_(sent);
  }
  std::string page_problem() override {
    std::lock_guard lock(mutex_);
    return problem_;
  }
  bool is_busy() override { return false; }

  void set_page_problem(std::string text) {
    std::lock_guard lock(mutex_);
    problem_ = std::move(text);
  }
  std::vector<SentRequest> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::size_t count(Int route) const {
    std::lock_guard lock(mutex_);
    return std::count_if(sent_.begin(), sent_.end(), [&](const SentRequest& s) { return s.route == route; });
  }

 private:
  const Script script_;
  mutable std::mutex mutex_;
  std::vector<SentRequest> sent_;
  std::string problem_;
};

inline game::TransportError answered_error(std::string text) { return {std::move(text), false}; }
inline game::TransportError no_answer(std::string text) { return {std::move(text), true}; }

}  // namespace qv::players::testing
