#include "qv/codec/testing/player_builder.hpp"

#include <stdexcept>

#include "qv/codec/records.hpp"

namespace qv::codec::testing {

namespace {

PackValue triple(Int a, Int b, Int c) { return PackValue(Array{a, b, c}); }

}  // namespace

PackValue city_entity(const WorldCity& city) {
  Array item(40, PackValue(Int(0)));
  item[0] = PackValue(city.name);
  item[1] = PackValue(Int(1));
  item[2] = PackValue(city.owner_id);
  item[3] = PackValue(Int(2));
  item[4] = PackValue(Array{PackValue(city.label)});
  item[17] = triple(city.k, city.x, city.y);
  item[18] = triple(city.k, city.x, city.y);
  item[21] = PackValue();
  item[22] = PackValue();
  item[39] = PackValue(city.marker);
  return PackValue(std::move(item));
}

PackValue profile_item(const WorldPlayer& player) {
  Array item(18, PackValue(Int(0)));
  item[0] = PackValue(Array{player.id});
  item[1] = PackValue(player.account);
  item[2] = PackValue(player.name);
  item[3] = PackValue(std::string());
  item[10] = player.might ? PackValue(*player.might) : PackValue();
  item[11] = player.clan_id ? PackValue(Array{*player.clan_id}) : PackValue(Int(0));
  item[13] = PackValue(player.clan);
  item[15] = triple(player.k, player.x, player.y);
  return PackValue(std::move(item));
}

Bytes profiles_answer(Int sequence, const std::vector<WorldPlayer>& players) {
  Array profiles;
  for (const auto& player : players) profiles.push_back(profile_item(player));
  auto record = build_record(PackValue(Array{Int(402), sequence}), {PackValue(std::move(profiles))});
  if (!record) throw std::invalid_argument(record.error());
  return *record;
}

Bytes clan_names_answer(Int sequence, const std::vector<WorldClan>& clans) {
  Array items;
  for (const auto& clan : clans) {
    items.push_back(PackValue(Array{PackValue(Array{clan.id}), Int(1), PackValue(clan.tag), PackValue(clan.name)}));
  }
  auto record = build_record(PackValue(Array{Int(15200), sequence}), {PackValue(std::move(items))});
  if (!record) throw std::invalid_argument(record.error());
  return *record;
}

}  // namespace qv::codec::testing
