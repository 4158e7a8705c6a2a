#include "publishing/external/http_agent.hpp"

namespace qv::muster {

std::unique_ptr<HttpAgent> new_http_agent(std::optional<HttpAgentTestRoute> test_route) {
  return std::make_unique<HttpAgent>(kDestinationTimeouts, std::move(test_route));
}

}  // namespace qv::muster
