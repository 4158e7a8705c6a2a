// A GameTransport that posts game requests (map chunks, profiles) straight
// to a realm server of the local game stand-in over HTTPS, as the game page
// would, with a session the stand-in opened. Lets the benchmarks time the
// sweep's and the player scan's own pace against a server with a set
// latency, without a browser in between. Callable from several request
// threads at once: each request takes a connection from a small pool, so
// connections (and their TLS sessions) are reused.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qv/game/game_transport.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::bench {

class StandinTransport : public game::GameTransport {
 public:
  // `standin` must outlive the transport.
  StandinTransport(testing::GameStandin& standin, std::int64_t realm);
  ~StandinTransport() override;

  game::TransportResult request(codec::Int route, const codec::PackValue& payload,
                                const std::optional<std::string>& endpoint, bool log,
                                std::chrono::nanoseconds timeout) override;
  std::string page_problem() override { return {}; }
  bool is_busy() override { return false; }

 private:
  void* take_handle();
  void give_back(void* handle);

  // Constant after construction.
  testing::GameStandin& standin_;
  const std::int64_t realm_;
  const std::string session_;
  const std::string connect_to_;

  std::atomic<std::int64_t> sequence_{100};

  // Guarded by mutex_.
  std::mutex mutex_;
  std::vector<void*> idle_;  // CURL easy handles
};

}  // namespace qv::bench
