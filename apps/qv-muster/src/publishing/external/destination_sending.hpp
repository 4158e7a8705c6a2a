// Sending one message to the switched-on external destinations, and judging
// each service's answer.
//
// Destinations are served one after the other on the calling thread, each
// with at most one request and no retry; a failing one does not stop the
// next. No result text carries a credential: a failure below HTTP is only
// its kind's name, and a peer's error text that quotes a credential has it
// masked before it is cut. Pure apart from the client; any thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "publishing/external/destinations.hpp"
#include "publishing/external/http_client.hpp"
#include "qv/base/clock.hpp"
#include "search/search_routes.hpp"

namespace qv::muster {

// The Graph API version of the Cloud API's path.
inline constexpr const char* kCloudApiVersion = "v21.0";

// One result per switched-on destination, in the order Discord, Telegram,
// WhatsApp: the whole milliseconds the request took (measured on `clock`)
// or the error text.
std::vector<DestinationResult> send_to_destinations(const ExternalDestinations& destinations, HttpClient& client,
                                                    const std::string& message, Clock& clock = system_clock());

// "HTTP {status}: {text}" when `body` is a JSON object whose member `key`
// is a text (its first 200 characters, after every text of `secrets` is
// masked), else "HTTP {status}".
std::string http_error_text(std::uint16_t status, const std::string& body, std::string_view key,
                            const std::vector<std::string>& secrets = {});

// The UTF-8 bytes of `text` with all but A-Z, a-z, 0-9, "-", ".", "_" and
// "~" written as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// The texts that must never appear in a result: each credential of
// `destinations` as typed and in its URL forms, the webhook's path too.
std::vector<std::string> destination_secrets(const ExternalDestinations& destinations);

// `text` with every occurrence of each of `secrets` replaced by "***".
// Secrets shorter than four characters are left alone: they would match
// ordinary words, and no real credential is that short.
std::string mask_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace qv::muster
