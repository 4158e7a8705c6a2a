// A DevTools stand-in run by another user, for tests of what the program
// sends to a browser endpoint that is not the user's own: none of it should
// reach the stand-in.
//
// The stand-in answers every command with {"protocolVersion": "1.3"} (so
// it passes for a browser) and tells of each one it gets as a line
// "command <json>". Use from the test's thread.
//
// POSIX: a child process run as "nobody" (needs root, see
// other_user_unavailable()). Windows, where a test has no second account:
// a stand-in of this process whose port the platform's owner lookup reads
// as another user's (socket_owners.hpp), so the program's own check is what
// keeps the commands away.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/testing/devtools_standin.hpp"
#include "qv/testing/other_user.hpp"

#ifdef _WIN32
#include <memory>

#include "qv/testing/socket_owners.hpp"
#else
#include <unistd.h>
#endif

namespace qv::testing {

#ifdef _WIN32

// Nothing: the counterpart needs no rights.
inline std::optional<std::string> other_user_devtools_unavailable() { return std::nullopt; }

struct OtherUserDevTools {
  std::unique_ptr<DevToolsStandin> standin;
  std::unique_ptr<PortOfAnotherUser> mark;
  std::uint16_t port = 0;

  // The commands the stand-in told of, once none came for `quiet`.
  std::vector<std::string> commands(std::chrono::milliseconds quiet) {
    std::size_t seen = standin->commands().size();
    while (standin->wait_for_commands(seen + 1, quiet)) seen = standin->commands().size();
    std::vector<std::string> out;
    for (const auto& command : standin->commands()) out.push_back("command " + command.dump());
    return out;
  }
};

// Nothing when the stand-in did not start. `port` 0 picks a free one.
inline std::optional<OtherUserDevTools> start_other_user_devtools(std::uint16_t port = 0) {
  DevToolsStandinOptions options;
  options.port = port;
  options.answer = [](const nlohmann::json&) -> std::optional<nlohmann::json> {
    return nlohmann::json{{"result", {{"protocolVersion", "1.3"}}}};
  };
  // Marked before it listens, so that no connection finds it ours.
  auto mark = port != 0 ? std::make_unique<PortOfAnotherUser>(port) : nullptr;
  auto standin = DevToolsStandin::start(options);
  if (!standin) return std::nullopt;
  const std::uint16_t taken = (*standin)->port();
  if (!mark) mark = std::make_unique<PortOfAnotherUser>(taken);
  return OtherUserDevTools{std::move(*standin), std::move(mark), taken};
}

#else

// Nothing when the child can be started; otherwise why not.
inline std::optional<std::string> other_user_devtools_unavailable() { return other_user_unavailable(); }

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

#endif

}  // namespace qv::testing
