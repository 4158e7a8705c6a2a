// The two requests of the player scan, sent through a game page, and the
// single-player lookup.
//
// Each sends one request (20 s time-out, traffic logging off) to a realm's
// server address through the given transport and walks every returned
// record. A TransportError passes through unchanged, its no-answer flag
// included. No state of their own: callable from many threads at once, as
// the transport is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "qv/codec/pack_value.hpp"
#include "qv/game/game_transport.hpp"
#include "qv/players/records.hpp"

namespace qv::players {

// The route of a profiles request and of its answer.
inline constexpr int kProfilesRoute = 402;

// The records read from one answer and the size of the decoded answer.
template <class Record>
struct ScanReply {
  std::vector<Record> records;
  std::size_t answer_size = 0;
};

using CityReply = tl::expected<ScanReply<CityRecord>, game::TransportError>;
using ProfileReply = tl::expected<ScanReply<PlayerProfile>, game::TransportError>;

// Route 312 for the chunk ids: the cities of the answer.
CityReply request_map_chunks(game::GameTransport& transport, std::span<const codec::Int> chunk_ids,
                             const std::string& server);

// Route 402 for the player ids: the profiles of the answer.
ProfileReply request_profiles(game::GameTransport& transport, std::span<const codec::Int> player_ids,
                              const std::string& server);

// The profile of one player: the first profile of the answer whose id is
// `player_id`, nothing when the answer holds none. Without a server the
// request goes where the page's own last map request went (a typed id's
// realm is not known).
tl::expected<std::optional<PlayerProfile>, game::TransportError> lookup_player_profile(
    game::GameTransport& transport, std::int64_t player_id, const std::optional<std::string>& server);

}  // namespace qv::players
