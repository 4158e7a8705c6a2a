// The two records of the player scan and the walkers that find them in the
// decoded values of an answer.
//
// CityRecord is one city entity of a map-chunk answer (route 312);
// PlayerProfile is one profile of a profiles answer (route 402). The walkers
// search arrays (never maps) depth first with a stack of views into the
// decoded values: they copy no list, keep no state and never fail; a value
// of the wrong kind only keeps a list or an entity from counting. Pure
// functions; safe from any thread.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qv/codec/pack_node.hpp"

namespace qv::players {

// One city of a realm's map.
struct CityRecord {
  codec::Int chunk_key = 0;               // element 0 of the chunk node
  std::optional<std::string> first_text;  // entity element 0 (or its first item)
  std::optional<std::string> second_text; // entity element 4 (or its first item)
  std::int64_t owner_id = 0;              // entity element 2 (or its first item), at least 1
  std::int64_t k = 0;                     // the realm: item 0 of entity element 17
  std::int64_t x = 0;                     // item 1 of entity element 17
  std::int64_t y = 0;                     // item 2 of entity element 17
  std::uint8_t marker = 2;                // element 39: 0 or 1, 2 when absent or of another kind

  bool operator==(const CityRecord&) const = default;
};

// One player's profile.
struct PlayerProfile {
  std::optional<std::int64_t> might;    // element 10 when an integer (0 is a value)
  std::optional<std::int64_t> clan_id;  // element 11 (or its first item) when a non-zero integer
  std::string account;                  // element 1 when a text, else empty
  std::string name;                     // element 2
  std::string extra_text;               // element 3 when a text, else empty
  std::string clan;                     // element 13 when a text, else empty
  std::int64_t id = 0;                  // the one item of element 0
  std::int64_t realm = 0;               // item 0 of element 15
  std::int64_t x = 0;                   // item 1 of element 15
  std::int64_t y = 0;                   // item 2 of element 15

  bool operator==(const PlayerProfile&) const = default;
};

// The cities of every chunk node found in `values`, in walking order: a
// list holding several arrays is searched from its last array to its first,
// a chunk node's entities (its element 4) in their own order.
std::vector<CityRecord> walk_city_entities(codec::NodeList values);

// The profiles found in `values`, in the same walking order.
std::vector<PlayerProfile> walk_profile_entities(codec::NodeList values);

}  // namespace qv::players
