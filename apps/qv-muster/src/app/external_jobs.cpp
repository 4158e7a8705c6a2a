#include "app/external_jobs.hpp"

#include <fmt/format.h>

#include "publishing/external/destination_sending.hpp"

namespace qv::muster {

StatusLine external_test_status(const std::vector<DestinationResult>& results) {
  std::vector<std::string> parts;
  bool all_ok = true;
  for (const auto& result : results) {
    if (result.ok()) {
      parts.push_back(fmt::format("{} ✔ ({} ms)", result.name, *result.ms));
    } else {
      all_ok = false;
      parts.push_back(fmt::format("{} ✖ {}", result.name, result.error));
    }
  }
  return {fmt::format("test: {}", fmt::join(parts, " | ")), all_ok ? colours::kGreen : colours::kRed};
}

void external_test_task(const UiEventSink& sink, const ExternalDestinations& destinations, HttpClient& client,
                        Clock& clock) {
  const std::string house = destination_message_text(destinations, 12, 216, 232, 0);
  const auto results = send_to_destinations(destinations, client, fmt::format("Mustergate test — {}", house), clock);
  const StatusLine status = external_test_status(results);
  send_ui_event(sink, UiEvent::ExternalTestResult{status.text, status.colour});
}

}  // namespace qv::muster
