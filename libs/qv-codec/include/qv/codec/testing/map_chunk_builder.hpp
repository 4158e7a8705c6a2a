// Builds game traffic for tests: route-312 map-chunk answers exactly as the
// game server sends them, and route-312 requests as the game page sends
// them, from a small description of a realm's map.
//
// Used by the codec's own tests, the realm sweep's tests and the local game
// stand-in server. Pure functions over their arguments; safe from any thread.
// A description holding an integer the format cannot carry (beyond 64 bits)
// is a fault in the test and throws std::invalid_argument.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qv/codec/pack_value.hpp"

namespace qv::codec::testing {

// One object standing on the map. The defaults make a Mercenary Exchange
// house; change kind or object_class (or give a marker) for anything else.
struct WorldObject {
  Int k = 0;
  Int x = 0;
  Int y = 0;
  Int kind = 400;
  Int object_class = 10;
  // First element of the object's element 9; nullopt leaves element 9 an
  // empty array (a house's usual shape).
  std::optional<PackValue> marker;
  Int object_id = 0;
};

// One march moving on the map, heading to (target_k, target_x, target_y).
struct WorldMarch {
  std::string player;          // empty: the march carries no player name
  std::optional<Int> units;    // nullopt: element 11 is Nil
  Int target_k = 0;
  Int target_x = 0;
  Int target_y = 0;
  Int origin_x = 0;
  Int origin_y = 0;
  Int departure = 0;
  Int arrival = 0;
  Int march_id = 0;
};

// Everything one map chunk shows.
struct WorldChunk {
  Int chunk_id = 0;
  std::vector<WorldMarch> marches;
  std::vector<WorldObject> objects;
  // Further items of the march list, after the marches (city entities and
  // the like, see player_builder.hpp).
  std::vector<PackValue> entities;
};

// A realm's map: chunks by id; ids that are not listed are empty chunks.
struct MapWorld {
  std::map<Int, WorldChunk> chunks;

  // The house at (k, x, y) in chunk `chunk_id`.
  WorldObject& add_house(Int chunk_id, Int k, Int x, Int y);
  // Any other map object in chunk `chunk_id`.
  WorldObject& add_object(Int chunk_id, WorldObject object);
  // A march shown in chunk `chunk_id`.
  WorldMarch& add_march(Int chunk_id, WorldMarch march);
  // Another item of the march list of chunk `chunk_id`.
  void add_entity(Int chunk_id, PackValue entity);
};

// The item arrays, as they sit in a chunk payload.
PackValue map_object_item(const WorldObject& object);
PackValue march_item(const WorldMarch& march, Int k);
// One chunk payload: [chunk id, 1, "<text>", {}, [marches], [objects]].
PackValue chunk_payload(const WorldChunk& chunk, Int k);

// The bytes of a route-312 answer for `chunks`: one record whose first
// header value is [312, sequence] and whose one further value is the list
// of the chunk payloads, in the given order; no body.
Bytes map_chunk_answer(Int sequence, const std::vector<WorldChunk>& chunks, Int k = 0);
// The answer the server gives `world` for the ids asked, in order.
Bytes map_chunk_answer(const MapWorld& world, Int sequence, const std::vector<Int>& chunk_ids,
                       Int k = 0);

// The payload of a map request for `chunk_ids`: [[ids], [0 per id], [], []].
PackValue map_request_value(const std::vector<Int>& chunk_ids);

// A route-312 request record as the game page sends it: first header value
// [312, sequence, extra...], the map request payload, then `body` (where
// the page carries its session).
Bytes map_request_record(Int sequence, const std::vector<Int>& chunk_ids,
                         const std::vector<PackValue>& extra_header = {}, ByteView body = {});

// A record with an arbitrary route: first header value [route, tag,
// extra...], then `values`, then `body`.
Bytes game_record(Int route, const PackValue& tag, const std::vector<PackValue>& values,
                  const std::vector<PackValue>& extra_header = {}, ByteView body = {});

// A ready answer: three chunks of realm 7 holding three houses (one with two
// marches heading to it, one with none, one in a chunk of its own), objects
// that are not houses, and marches heading elsewhere.
struct ExpectedMarch {
  std::optional<Int> units;
  std::optional<std::string> player;
  Int arrival = 0;
};
struct ExpectedHouse {
  Int k = 0;
  Int x = 0;
  Int y = 0;
  std::vector<ExpectedMarch> marches;  // in answer order
};
struct MapChunkFixture {
  MapWorld world;
  std::vector<Int> chunk_ids;          // the ids asked, in request order
  Bytes answer;                        // the route-312 answer for chunk_ids
  std::vector<ExpectedHouse> houses;   // in the order a sweep meets them
  std::size_t object_count = 0;        // map objects in the answer
};
MapChunkFixture sample_map_chunk_fixture();

}  // namespace qv::codec::testing
