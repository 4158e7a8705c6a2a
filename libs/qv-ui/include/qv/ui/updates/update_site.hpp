// Where the updater finds the suite's web service, and the one HTTPS GET
// that the catalog fetch and the installer download share.
//
// The verifying key and the base address are build settings (CMake cache
// variables QV_UPDATE_KEY and QV_UPDATE_BASE_URL), held in the program
// through scramble_string: never read from a file or the environment, so
// nothing on the machine can point the updater at another site or key.
// Without a key no update is offered and nothing is fetched. Pure values;
// any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "qv/http/http_agent.hpp"

namespace qv::ui {

struct UpdateSite {
  std::string verifying_key;  // Base64 of the 32-byte Ed25519 public key
  std::string base_url;       // https address of the suite's web service
  // Tests only: the stand-in's port and authority.
  std::optional<http::HttpAgentTestRoute> test_route;
  // How the program names itself in each request (http::user_agent_for).
  std::string user_agent;

  // True when there is something to check against and somewhere to ask.
  bool configured() const { return !verifying_key.empty() && !base_url.empty(); }
};

// The site the build was configured with (empty values when it was not).
UpdateSite built_in_update_site();

struct UpdateTimeouts {
  static constexpr std::chrono::seconds kConnect{10};
  static constexpr std::chrono::seconds kCatalog{20};
  static constexpr std::chrono::seconds kInstaller{600};
};

// The base address without its trailing "/"s, then "/downloads".
std::string downloads_base_url(const UpdateSite& site);

// How a GET ended. `error` is set when there was no usable answer: TLS
// missing ("TLS: <why>"), a failure below HTTP before the answer, or a
// status of 400 or more ("the site answered <status>"). `body_error` is set
// when the body stopped with a failure below HTTP after the answer began.
struct HttpGetEnd {
  std::optional<std::string> error{};
  std::optional<std::string> body_error{};
};

// Receives the body block by block (at most 65,536 bytes each); false stops
// the transfer (not an error).
using BlockSink = std::function<bool(std::span<const std::uint8_t>)>;

// GET `url` with at most `timeout` for the whole transfer, 10 s to
// connect, 5 redirects, TLS verified. Blocks the calling worker.
HttpGetEnd http_get(const UpdateSite& site, const std::string& url, std::chrono::seconds timeout,
                    const BlockSink& on_block);

}  // namespace qv::ui
