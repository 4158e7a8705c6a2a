// The HTTPS agent of the external destinations: qv-http's agent with the
// destinations' time-outs, 10 s for a whole request and 30 s to connect.
#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "publishing/external/http_client.hpp"
#include "qv/http/http_agent.hpp"

namespace qv::muster {

using http::HttpAgent;
using http::HttpAgentTestRoute;

inline constexpr http::HttpTimeouts kDestinationTimeouts{.request = std::chrono::seconds(10),
                                                         .connect = std::chrono::seconds(30)};

// "QuelvaneMustergate/{app_version}": how the application whose own version
// is `app_version` names itself to the services.
std::string http_user_agent(std::string_view app_version);

// The agent with the destinations' time-outs, named by the application's
// version; the route is for tests only.
std::unique_ptr<HttpAgent> new_http_agent(std::string_view app_version,
                                          std::optional<HttpAgentTestRoute> test_route = std::nullopt);

}  // namespace qv::muster
