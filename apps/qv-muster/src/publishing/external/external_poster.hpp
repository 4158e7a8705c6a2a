// The external destinations as the auto search's posters use them.
//
// Holds the destinations that the application window edits and saves
// (shared, behind their mutex) and its own HTTP client. Each send copies the
// settings under the mutex and sends from the copy, so the user may save new
// settings while requests are under way. Any number of posters may call it
// at once.
#pragma once
#include <memory>
#include <mutex>

#include "publishing/external/destination_sending.hpp"
#include "publishing/external/destinations.hpp"
#include "publishing/external/http_client.hpp"
#include "search/search_routes.hpp"

namespace qv::muster {

// The destinations as the application window and the posters share them.
struct SharedDestinations {
  mutable std::mutex mutex;
  ExternalDestinations value;  // Guarded by mutex.
};

class ExternalPoster : public ExternalSender {
 public:
  // Requires: both non-null. `client` must accept calls from several threads.
  ExternalPoster(std::shared_ptr<SharedDestinations> destinations, std::unique_ptr<HttpClient> client,
                 Clock& clock = system_clock());

  // any_destination_enabled of the shared settings.
  bool is_enabled() const override;
  // The house's message (its k, x, y and number of marches) sent to every
  // switched-on destination, one result each.
  std::vector<DestinationResult> send_house(const HouseRecord& house) override;

 private:
  // Constant after construction.
  const std::shared_ptr<SharedDestinations> destinations_;
  const std::unique_ptr<HttpClient> client_;
  Clock& clock_;
};

}  // namespace qv::muster
