#include "publishing/external/external_poster.hpp"

namespace qv::muster {

ExternalPoster::ExternalPoster(std::shared_ptr<SharedDestinations> destinations, std::unique_ptr<HttpClient> client,
                               Clock& clock)
    : destinations_(std::move(destinations)), client_(std::move(client)), clock_(clock) {}

bool ExternalPoster::is_enabled() const {
  std::lock_guard lock(destinations_->mutex);
  return any_destination_enabled(destinations_->value);
}

std::vector<DestinationResult> ExternalPoster::send_house(const HouseRecord& house) {
  ExternalDestinations settings;
  {
    std::lock_guard lock(destinations_->mutex);
    settings = destinations_->value;
  }
  const std::string message = destination_message_text(settings, house.k, house.x, house.y, house.marches.size());
  return send_to_destinations(settings, *client_, message, clock_);
}

}  // namespace qv::muster
