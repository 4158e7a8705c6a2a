#include "game_standin_world.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "qv/codec/encoder.hpp"

namespace qv::testing {

namespace {

using codec::Int;
using codec::PackValue;
using codec::testing::WorldMarch;
using codec::testing::WorldObject;

// splitmix64: the same numbers on every platform and library, unlike the
// standard distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A number in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
  }

 private:
  std::uint64_t state_;
};

constexpr std::int64_t kGridWidth = 50;
constexpr std::int64_t kChunkTiles = 20;
// Arrival times are Unix seconds around the end of 2026.
constexpr std::int64_t kTimeBase = 1'798'000'000;

constexpr std::array<const char*, 8> kPlayers = {"Aldric", "Brisa_77", "Kaelen", "Mórwen",
                                                 "Tovik",  "Ysolde",   "Grum",   "Naïa"};

struct Tile {
  std::int64_t x;
  std::int64_t y;
};

Tile tile_in(Rng& rng, std::int64_t chunk) {
  return {(chunk % kGridWidth) * kChunkTiles + rng.between(0, kChunkTiles - 1),
          (chunk / kGridWidth) * kChunkTiles + rng.between(0, kChunkTiles - 1)};
}

WorldMarch march_to(Rng& rng, std::int64_t realm, Tile target, std::int64_t& next_id) {
  WorldMarch march;
  march.player = kPlayers[rng.next() % kPlayers.size()];
  march.units = rng.between(100, 60'000);
  march.target_k = realm;
  march.target_x = target.x;
  march.target_y = target.y;
  march.origin_x = rng.between(0, kGridWidth * kChunkTiles - 1);
  march.origin_y = rng.between(0, kGridWidth * kChunkTiles - 1);
  march.departure = kTimeBase + rng.between(0, 3'600);
  march.arrival = march.departure + rng.between(60, 7'200);
  march.march_id = next_id++;
  return march;
}

}  // namespace

RealmWorld build_realm_world(std::uint64_t seed, std::int64_t realm) {
  RealmWorld world;
  world.realm = realm;
  Rng rng(seed * 0x100000001b3ULL ^ static_cast<std::uint64_t>(realm) * 0x9e3779b97f4a7c15ULL);
  std::int64_t next_id = 1;

  // Houses first, in distinct chunks.
  std::set<std::int64_t> house_chunks;
  const auto house_count = rng.between(3, 6);
  while (static_cast<std::int64_t>(house_chunks.size()) < house_count) {
    house_chunks.insert(rng.between(0, kRealmChunks - 1));
  }
  std::set<std::pair<std::int64_t, std::int64_t>> house_tiles;
  std::size_t index = 0;
  for (auto chunk : house_chunks) {
    const Tile tile = tile_in(rng, chunk);
    house_tiles.insert({tile.x, tile.y});
    auto& house = world.map.add_house(chunk, realm, tile.x, tile.y);
    house.object_id = next_id++;
    // The game writes a free house's marker either as an empty list or as
    // a zero; both must count as free.
    if (index == 1) house.marker = PackValue(0);
    PlantedHouse planted{realm, tile.x, tile.y, chunk, {}};
    // The first house always has marches, the second never.
    const auto marches = index == 0 ? rng.between(2, 3) : index == 1 ? 0 : rng.between(0, 3);
    for (std::int64_t m = 0; m < marches; ++m) {
      auto march = march_to(rng, realm, tile, next_id);
      planted.marches.push_back({march.player, static_cast<std::int64_t>(*march.units),
                                 static_cast<std::int64_t>(march.arrival)});
      world.map.add_march(chunk, std::move(march));
    }
    world.houses.push_back(std::move(planted));
    ++index;
  }

  // Everything else: about a third of the chunks show something.
  for (std::int64_t chunk = 0; chunk < kRealmChunks; ++chunk) {
    const bool beside_house = house_chunks.count(chunk) > 0;
    if (!beside_house && rng.next() % 3 != 0) continue;
    const auto objects = rng.between(1, 3);
    for (std::int64_t o = 0; o < objects; ++o) {
      Tile tile = tile_in(rng, chunk);
      // Nothing else stands on a house's tile, so that only the planted
      // marches head to a house.
      while (house_tiles.count({tile.x, tile.y}) > 0) tile = tile_in(rng, chunk);
      // Filled in place: moving a filled WorldObject in trips a false
      // may-be-uninitialized warning of g++ 12 on its optional marker.
      WorldObject& object = world.map.add_object(chunk, WorldObject{});
      object.k = realm;
      object.x = tile.x;
      object.y = tile.y;
      object.object_id = next_id++;
      switch (rng.next() % 5) {
        case 0:  // a city
          object.kind = 100;
          object.object_class = 1;
          break;
        case 1:  // a resource field
          object.kind = 300;
          object.object_class = rng.between(2, 5);
          break;
        case 2:  // another building of the house's kind
          object.kind = 400;
          object.object_class = 11;
          break;
        case 3:  // a house that someone holds: not free
          object.kind = 400;
          object.object_class = 10;
          object.marker = PackValue(rng.between(1'000, 9'999));
          break;
        default:  // a monster camp
          object.kind = 500;
          object.object_class = rng.between(1, 3);
          break;
      }
      const Tile target{tile.x, tile.y};
      if (rng.next() % 4 == 0) world.map.add_march(chunk, march_to(rng, realm, target, next_id));
    }
  }
  return world;
}

std::string map_answer(const RealmWorld& world, codec::Int sequence,
                       const std::vector<std::int64_t>& chunk_ids, std::int64_t server_time) {
  std::vector<Int> ids(chunk_ids.begin(), chunk_ids.end());
  auto time = codec::testing::game_record(5, PackValue(sequence), {PackValue(server_time)});
  auto chunks = codec::testing::map_chunk_answer(world.map, sequence, ids, world.realm);
  std::string out(time.begin(), time.end());
  out.append(chunks.begin(), chunks.end());
  return out;
}

std::string error_answer(codec::Int sequence, const std::string& reason) {
  auto record = codec::testing::game_record(5, PackValue(sequence), {PackValue("erro"), PackValue(reason)});
  return std::string(record.begin(), record.end());
}

codec::Bytes session_body(const std::string& session, std::int64_t realm) {
  codec::Map body;
  body.insert_or_assign("sid", PackValue(session));
  body.insert_or_assign("realm", PackValue(realm));
  body.insert_or_assign("client", PackValue("web"));
  auto bytes = codec::encode_value(PackValue(std::move(body)));
  return bytes ? *bytes : codec::Bytes{};
}

}  // namespace qv::testing
