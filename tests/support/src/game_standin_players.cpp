// The players of the stand-in's realms: city owners shown in the map chunks
// and their profiles, answered on route 402.
#include <set>

#include <fmt/format.h>

#include "game_standin_world.hpp"
#include "qv/codec/records.hpp"

namespace qv::testing {

namespace {

using codec::Int;
using codec::PackValue;
using codec::testing::WorldCity;
using codec::testing::WorldPlayer;

constexpr std::int64_t kGridWidth = 50;
constexpr std::int64_t kChunkTiles = 20;
// Player ids of realm k start at k * kIdSpan + 1; the stranger is the last.
constexpr std::int64_t kIdSpan = 1'000'000;

constexpr std::array<const char*, 6> kNames = {"Aldric", "Brisa", "Kaelen", "Mórwen", "Tovik", "Ysolde"};

// splitmix64, as the world's own numbers.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n)); }
};

}  // namespace

void plant_players(RealmWorld& world, std::uint64_t seed, std::size_t owners) {
  const std::int64_t realm = world.realm;
  Rng rng{seed * 0x2545f4914f6cdd1dULL ^ static_cast<std::uint64_t>(realm) * 0x9e3779b97f4a7c15ULL ^ 0x5eed};
  std::set<std::pair<std::int64_t, std::int64_t>> taken;
  for (const auto& house : world.houses) taken.insert({house.x, house.y});

  // A free tile in `chunk` with a free tile right of it (for a second city).
  auto place_in = [&](std::int64_t chunk) {
    for (;;) {
      const std::int64_t x = (chunk % kGridWidth) * kChunkTiles + rng.below(kChunkTiles - 1);
      const std::int64_t y = (chunk / kGridWidth) * kChunkTiles + rng.below(kChunkTiles);
      if (taken.count({x, y}) == 0 && taken.count({x + 1, y}) == 0) {
        taken.insert({x, y});
        taken.insert({x + 1, y});
        return std::pair{x, y};
      }
    }
  };

  for (std::size_t i = 0; i < owners; ++i) {
    PlantedPlayer player;
    player.id = realm * kIdSpan + 1 + static_cast<std::int64_t>(i);
    player.account = fmt::format("qv:{}", player.id);
    player.name = fmt::format("{} {}", kNames[i % kNames.size()], i);
    player.might = rng.below(5'000'000'000);
    if (i % 3 != 2) {
      player.clan_id = 100 + static_cast<std::int64_t>(i % 7);
      player.clan = fmt::format("C{}", *player.clan_id);
    }
    player.realm = realm;
    player.city_chunk = rng.below(kRealmChunks);
    std::tie(player.city_x, player.city_y) = place_in(player.city_chunk);

    WorldCity city;
    city.owner_id = player.id;
    city.k = realm;
    city.x = player.city_x;
    city.y = player.city_y;
    city.name = fmt::format("City of {}", player.name);
    city.label = player.clan;
    world.map.add_entity(player.city_chunk, codec::testing::city_entity(city));
    if (i == 0) {
      city.x = player.city_x + 1;
      city.name = "Second city";
      world.map.add_entity(player.city_chunk, codec::testing::city_entity(city));
    }

    WorldPlayer profile;
    profile.id = player.id;
    profile.account = player.account;
    profile.name = player.name;
    profile.might = player.might;
    if (player.clan_id) profile.clan_id = *player.clan_id;
    profile.clan = player.clan;
    profile.k = realm;
    profile.x = player.city_x;
    profile.y = player.city_y;
    world.profiles[player.id] = profile;
    world.players.push_back(std::move(player));
  }

  // The stranger's city stands in this realm's map but belongs to the next.
  world.stranger = realm * kIdSpan + kIdSpan - 1;
  WorldCity city;
  city.owner_id = world.stranger;
  city.k = realm + 1;
  city.x = 3;
  city.y = 4;
  world.map.add_entity(rng.below(kRealmChunks), codec::testing::city_entity(city));
  WorldPlayer stranger;
  stranger.id = world.stranger;
  stranger.account = fmt::format("qv:{}", world.stranger);
  stranger.name = "Wanderer";
  stranger.k = realm + 1;
  world.profiles[world.stranger] = stranger;
}

std::string profiles_answer(const RealmWorld& world, codec::Int sequence, const std::vector<std::int64_t>& ids) {
  std::vector<WorldPlayer> asked;
  for (auto id : ids) {
    if (auto found = world.profiles.find(id); found != world.profiles.end() && id != world.stranger) {
      asked.push_back(found->second);
    }
  }
  if (auto stranger = world.profiles.find(world.stranger); stranger != world.profiles.end()) {
    asked.push_back(stranger->second);
  }
  const auto record = codec::testing::profiles_answer(sequence, asked);
  return std::string(record.begin(), record.end());
}

std::string clan_names_answer(const RealmWorld& world, codec::Int sequence, const std::vector<std::int64_t>& ids) {
  std::vector<codec::testing::WorldClan> clans;
  for (auto id : ids) {
    for (const auto& [player_id, player] : world.profiles) {
      if (player.clan_id && *player.clan_id == id) {
        clans.push_back({id, player.clan, fmt::format("Clan {}", id)});
        break;
      }
    }
  }
  const auto record = codec::testing::clan_names_answer(sequence, clans);
  return std::string(record.begin(), record.end());
}

}  // namespace qv::testing
