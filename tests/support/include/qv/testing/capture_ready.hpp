// Hooks a test browser's game tab and waits until the page has sent the map
// request that the page transport rebuilds its own requests from.
//
// Header-only; the caller links qv-game.
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "qv/base/result.hpp"
#include "qv/game/capture.hpp"

namespace qv::testing {

// The page may still be loading when the capture first looks for it, so
// the start is tried again until `limit` has passed.
inline Result<void> hook_and_await_map_request(game::TrafficCapture& capture, const std::string& name,
                                               std::chrono::seconds limit = std::chrono::seconds(30)) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!capture.start(name, false) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(250ms);
  }
  if (!capture.is_active()) return tl::unexpected(std::string("the capture never hooked the game tab"));
  while (!capture.last_request(312) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }
  if (!capture.last_request(312)) return tl::unexpected(std::string("the page sent no map request to learn from"));
  return {};
}

}  // namespace qv::testing
