#include "qv/players/requests.hpp"

namespace qv::players {

namespace {

template <class Record, class Walk>
tl::expected<ScanReply<Record>, game::TransportError> send_and_walk(game::GameTransport& transport, int route,
                                                                    const codec::PackValue& payload,
                                                                    const std::optional<std::string>& server,
                                                                    Walk walk) {
  auto reply = transport.request(route, payload, server, false, game::kGameRequestTimeout);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  ScanReply<Record> out;
  out.answer_size = reply->answer_size;
  for (const auto& record : reply->records) {
    auto found = walk(record.values);
    out.records.insert(out.records.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
  }
  return out;
}

}  // namespace

CityReply request_map_chunks(game::GameTransport& transport, std::span<const codec::Int> chunk_ids,
                             const std::string& server) {
  return send_and_walk<CityRecord>(transport, codec::kMapChunkRoute, game::chunk_ids_payload(chunk_ids), server,
                                   walk_city_entities);
}

ProfileReply request_profiles(game::GameTransport& transport, std::span<const codec::Int> player_ids,
                              const std::string& server) {
  return send_and_walk<PlayerProfile>(transport, kProfilesRoute, game::id_list_payload(player_ids), server,
                                      walk_profile_entities);
}

tl::expected<std::optional<PlayerProfile>, game::TransportError> lookup_player_profile(
    game::GameTransport& transport, std::int64_t player_id, const std::optional<std::string>& server) {
  const codec::Int id = player_id;
  auto reply = send_and_walk<PlayerProfile>(transport, kProfilesRoute,
                                            game::id_list_payload(std::span<const codec::Int>(&id, 1)), server,
                                            walk_profile_entities);
  if (!reply) return tl::unexpected(std::move(reply.error()));
  for (auto& profile : reply->records) {
    if (profile.id == player_id) return std::optional<PlayerProfile>(std::move(profile));
  }
  return std::optional<PlayerProfile>();
}

}  // namespace qv::players
