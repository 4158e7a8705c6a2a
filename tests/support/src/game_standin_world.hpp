// The seeded map of one realm of the game stand-in, and the realm server's
// answers built from it with the codec's test builders.
//
// A realm map is 2500 chunks (ids 0..2499) on a 50 x 50 grid of 20 x 20
// tiles. Every realm holds 3 to 6 Mercenary Exchange houses, each with its
// marches in its own chunk, and around them objects that are not houses
// (cities, resource fields, occupied or other buildings of kind 400) and
// marches heading to those. Pure data once built: any thread may read a
// RealmWorld that no thread writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <map>

#include "qv/codec/testing/map_chunk_builder.hpp"
#include "qv/codec/testing/player_builder.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::testing {

inline constexpr std::int64_t kRealmChunks = 2500;

struct RealmWorld {
  std::int64_t realm = 0;
  codec::testing::MapWorld map;
  std::vector<PlantedHouse> houses;  // ascending chunk id
  // The city owners and the one player with a city of another realm
  // (game_standin_players.cpp).
  std::vector<PlantedPlayer> players;  // ascending id
  std::map<std::int64_t, codec::testing::WorldPlayer> profiles;  // every player, by id
  std::int64_t stranger = 0;
};

// Adds `owners` city owners and the stranger to `world`, seeded by `seed`.
void plant_players(RealmWorld& world, std::uint64_t seed, std::size_t owners);

// The records of a profiles answer: one route-402 record with the profiles
// of the ids asked that are players of the world, then the stranger's.
std::string profiles_answer(const RealmWorld& world, codec::Int sequence, const std::vector<std::int64_t>& ids);
// The route-15200 answer naming the asked clans that the realm's players
// belong to ("Clan {id}"); unknown ids are left out.
std::string clan_names_answer(const RealmWorld& world, codec::Int sequence, const std::vector<std::int64_t>& ids);

// The same (seed, realm) always gives the same world.
RealmWorld build_realm_world(std::uint64_t seed, std::int64_t realm);

// The records of a good answer to a map request: a route-5 server-time
// record, then the route-312 record with one payload per chunk id asked
// (ids outside the map give empty chunks).
std::string map_answer(const RealmWorld& world, codec::Int sequence,
                       const std::vector<std::int64_t>& chunk_ids, std::int64_t server_time);

// An answer that carries only a route-5 error record with `reason`.
std::string error_answer(codec::Int sequence, const std::string& reason);

// The record body the page sends: the encoded map
// {"sid": session, "realm": realm, "client": "web"}.
codec::Bytes session_body(const std::string& session, std::int64_t realm);

// The client build the page puts after route and sequence number.
inline constexpr std::int64_t kClientBuild = 20467;

}  // namespace qv::testing
