// The job of the "Discord / Telegram / WhatsApp" window: the test message,
// sent on a worker thread to every switched-on destination of its own copy
// of the form, so edits made meanwhile do not touch the test in flight.
#pragma once
#include <string>
#include <vector>

#include "app/status_line.hpp"
#include "app/ui_event.hpp"
#include "publishing/external/destinations.hpp"
#include "publishing/external/http_client.hpp"
#include "qv/base/clock.hpp"

namespace qv::muster {

// "test: " and, per result, "{} ✔ ({} ms)" or "{} ✖ {}", joined by " | ";
// green when every result succeeded (also with none), red otherwise.
StatusLine external_test_status(const std::vector<DestinationResult>& results);

// Sends "Mustergate test — {}" with the house text of realm 12, x 216,
// y 232 and 0 marches through `client`, and reports the outcome as one
// UiEvent::ExternalTestResult.
void external_test_task(const UiEventSink& sink, const ExternalDestinations& destinations, HttpClient& client,
                        Clock& clock);

}  // namespace qv::muster
