// The HTTPS agent of the external destinations: qv-http's agent with the
// destinations' time-outs, 10 s for a whole request and 30 s to connect.
#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "publishing/external/http_client.hpp"
#include "qv/http/http_agent.hpp"

namespace qv::muster {

using http::HttpAgent;
using http::HttpAgentTestRoute;

inline constexpr http::HttpTimeouts kDestinationTimeouts{.request = std::chrono::seconds(10),
                                                         .connect = std::chrono::seconds(30)};

// The agent with the destinations' time-outs; the route is for tests only.
std::unique_ptr<HttpAgent> new_http_agent(std::optional<HttpAgentTestRoute> test_route = std::nullopt);

}  // namespace qv::muster
