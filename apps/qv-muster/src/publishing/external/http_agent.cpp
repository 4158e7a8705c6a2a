#include "publishing/external/http_agent.hpp"

namespace qv::muster {

std::string http_user_agent(std::string_view app_version) { return http::user_agent_for("Quelvane Mustergate", app_version); }

std::unique_ptr<HttpAgent> new_http_agent(std::string_view app_version, std::optional<HttpAgentTestRoute> test_route) {
  return std::make_unique<HttpAgent>(kDestinationTimeouts, http_user_agent(app_version), std::move(test_route));
}

}  // namespace qv::muster
