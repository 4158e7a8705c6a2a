// A DevTools stand-in run by another user, for tests of what the program
// sends to a browser endpoint that is not the user's own: none of it should
// reach the stand-in.
//
// The child answers every command with {"protocolVersion": "1.3"} (so it
// passes for a browser) and writes "command <json>" to the pipe for each
// one it gets. Use from the test's thread; needs root (see
// other_user_unavailable()).
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/testing/devtools_standin.hpp"
#include "qv/testing/other_user.hpp"

namespace qv::testing {

struct OtherUserDevTools {
  OtherUserChild child;
  std::uint16_t port = 0;

  // The commands the stand-in told of within `quiet` of each other.
  std::vector<std::string> commands(std::chrono::milliseconds quiet) {
    std::vector<std::string> out;
    while (const auto line = child.read_line(quiet)) out.push_back(*line);
    return out;
  }
};

// Nothing when the child or its stand-in did not start. `port` 0 picks a
// free one.
inline std::optional<OtherUserDevTools> start_other_user_devtools(std::uint16_t port = 0) {
  auto child = OtherUserChild::start([port](int out) {
    DevToolsStandinOptions options;
    options.port = port;
    options.answer = [out](const nlohmann::json& command) -> std::optional<nlohmann::json> {
      const std::string line = "command " + command.dump() + "\n";
      if (::write(out, line.data(), line.size()) < 0) return std::nullopt;
      return nlohmann::json{{"result", {{"protocolVersion", "1.3"}}}};
    };
    auto standin = DevToolsStandin::start(options);
    if (!standin) return 1;
    const std::string line = std::to_string((*standin)->port()) + "\n";
    if (::write(out, line.data(), line.size()) < 0) return 1;
    ::pause();
    return 0;
  });
  if (!child) return std::nullopt;
  const auto line = child->read_line(std::chrono::seconds(10));
  if (!line) return std::nullopt;
  return OtherUserDevTools{std::move(*child), static_cast<std::uint16_t>(std::stoi(*line))};
}

}  // namespace qv::testing
