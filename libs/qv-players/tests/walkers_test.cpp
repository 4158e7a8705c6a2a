// The walkers over hand-built answers: what counts as a city or a profile,
// what is read from it, and the walking order.
#include "qv/players/records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "qv/codec/testing/player_builder.hpp"

namespace qv::players {
namespace {

using codec::Array;
using codec::Int;
using codec::PackValue;
using codec::testing::WorldCity;
using codec::testing::WorldPlayer;

// The walkers read decoded documents: built values go in the same way.
std::vector<CityRecord> walk_cities(const std::vector<PackValue>& values) {
  const auto document = codec::PackDocument::copy_of(PackValue(Array(values.begin(), values.end())));
  return walk_city_entities(*document.root().if_array());
}

std::vector<PlayerProfile> walk_profiles(const std::vector<PackValue>& values) {
  const auto document = codec::PackDocument::copy_of(PackValue(Array(values.begin(), values.end())));
  return walk_profile_entities(*document.root().if_array());
}

PackValue chunk_node(Int id, Array entities, PackValue third = PackValue("c"), PackValue fifth = PackValue(Array{})) {
  return PackValue(Array{id, Int(1), std::move(third), PackValue(codec::Map{}), PackValue(std::move(entities)),
                         std::move(fifth)});
}

PackValue city(WorldCity c = {.owner_id = 5, .k = 7, .x = 10, .y = 20}) { return codec::testing::city_entity(c); }

// `city()` with element `index` replaced.
PackValue city_with(std::size_t index, PackValue value) {
  PackValue entity = city();
  (*entity.if_array())[index] = std::move(value);
  return entity;
}

PackValue city_of_size(std::size_t size) {
  PackValue entity = city();
  entity.if_array()->resize(size);
  return entity;
}

std::vector<CityRecord> walk_one_chunk(PackValue entity) {
  const std::vector<PackValue> values{chunk_node(3, Array{std::move(entity)})};
  return walk_cities(values);
}

TEST(CityWalker, EntitiesThatAreNotCitiesAreSkipped) {
  struct Case {
    const char* name;
    PackValue entity;
  };
  const Case cases[] = {
      {"fewer than 19 elements", city_of_size(18)},
      {"type 3", city_with(3, PackValue(Int(3)))},
      {"type as text", city_with(3, PackValue("2"))},
      {"place and target differ", city_with(18, PackValue(Array{Int(7), Int(10), Int(21)}))},
      {"place of two items", city_with(17, PackValue(Array{Int(7), Int(10)}))},
      {"place with a float", city_with(17, PackValue(Array{Int(7), 10.0, Int(20)}))},
      {"owner an empty array", city_with(2, PackValue(Array{}))},
      {"owner 0", city_with(2, PackValue(Int(0)))},
      {"owner negative", city_with(2, PackValue(Int(-4)))},
      {"owner a text", city_with(2, PackValue("5"))},
      {"owner beyond signed 64 bits", city_with(2, PackValue(Int(1) << 63))},
  };
  for (const auto& c : cases) EXPECT_TRUE(walk_one_chunk(c.entity).empty()) << c.name;
}

TEST(CityWalker, ReadsTheFieldsOfACity) {
  struct Case {
    const char* name;
    PackValue entity;
    CityRecord expected;
  };
  const CityRecord base{.chunk_key = 3, .first_text = "city", .second_text = "", .owner_id = 5, .k = 7, .x = 10,
                        .y = 20, .marker = 0};
  auto with = [&](auto change) {
    CityRecord r = base;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"the builder's city", city(), base},
      {"type as float 2.0", city_with(3, PackValue(2.0)), base},
      {"owner as [id, ...]", city_with(2, PackValue(Array{Int(5), Int(9)})), base},
      {"owner true is 1", city_with(2, PackValue(true)), with([](CityRecord& r) { r.owner_id = 1; })},
      {"name as an array", city_with(0, PackValue(Array{PackValue("town"), Int(1)})),
       with([](CityRecord& r) { r.first_text = "town"; })},
      {"name an empty array", city_with(0, PackValue(Array{})), with([](CityRecord& r) { r.first_text.reset(); })},
      {"name a number", city_with(0, PackValue(Int(42))), with([](CityRecord& r) { r.first_text = "42"; })},
      {"second text plain", city_with(4, PackValue("TAG")), with([](CityRecord& r) { r.second_text = "TAG"; })},
      {"39 elements: marker 2", city_of_size(39), with([](CityRecord& r) { r.marker = 2; })},
      {"marker integer 5", city_with(39, PackValue(Int(5))), with([](CityRecord& r) { r.marker = 1; })},
      {"marker true", city_with(39, PackValue(true)), with([](CityRecord& r) { r.marker = 1; })},
      {"marker a text", city_with(39, PackValue("x")), with([](CityRecord& r) { r.marker = 2; })},
  };
  for (const auto& c : cases) {
    const auto cities = walk_one_chunk(c.entity);
    ASSERT_EQ(cities.size(), 1u) << c.name;
    EXPECT_EQ(cities[0], c.expected) << c.name;
  }
}

TEST(CityWalker, ChunkNodesAreFoundAnywhereInArraysAndNotLookedInto) {
  const PackValue a = city({.owner_id = 1, .k = 7});
  const PackValue b = city({.owner_id = 2, .k = 7});
  const PackValue c = city({.owner_id = 3, .k = 7});
  // A city inside a chunk node's element 5 is not an entity of the node.
  const PackValue node_one = chunk_node(true, Array{a, b}, PackValue("x"), PackValue(Array{c}));
  const PackValue node_two = chunk_node(Int(9), Array{c}, PackValue(codec::Bytes{1}));
  // Not a chunk node: element 2 is a number; its arrays are walked instead.
  const PackValue not_a_node = chunk_node(Int(4), Array{a}, PackValue(Int(0)));
  codec::Map map;
  map.insert_or_assign("chunk", node_two);
  const std::vector<PackValue> values{PackValue(Array{PackValue(Array{node_one}), node_two}),
                                      PackValue(std::move(map)), not_a_node};

  std::vector<std::pair<Int, std::int64_t>> seen;
  for (const auto& r : walk_cities(values)) seen.emplace_back(r.chunk_key, r.owner_id);
  // The last array of a list comes first; a node's entities in order; maps
  // are not searched; an empty element 4 gives nothing.
  EXPECT_THAT(seen, ::testing::ElementsAre(std::pair<Int, std::int64_t>{9, 3}, std::pair<Int, std::int64_t>{1, 1},
                                           std::pair<Int, std::int64_t>{1, 2}));
  const std::vector<PackValue> empty_node{chunk_node(1, Array{}, PackValue("x"), PackValue(Array{PackValue(Array{
                                                                                    chunk_node(2, Array{a})})}))};
  EXPECT_TRUE(walk_cities(empty_node).empty());
}

PackValue profile(WorldPlayer p = {.id = 77, .account = "qv:77", .name = "Ann", .might = Int(1500),
                                   .clan_id = Int(12), .clan = "ABC", .k = 7, .x = 1, .y = 2}) {
  return codec::testing::profile_item(p);
}

WorldPlayer named_player(Int id, std::string name) {
  WorldPlayer p;
  p.id = id;
  p.name = std::move(name);
  p.k = 7;
  return p;
}

PackValue profile_with(std::size_t index, PackValue value) {
  PackValue item = profile();
  (*item.if_array())[index] = std::move(value);
  return item;
}

TEST(ProfileWalker, ReadsProfilesAndSkipsListsThatAreNone) {
  const PlayerProfile base{.might = 1500, .clan_id = 12, .account = "qv:77", .name = "Ann", .extra_text = "",
                           .clan = "ABC", .id = 77, .realm = 7, .x = 1, .y = 2};
  auto with = [&](auto change) {
    PlayerProfile r = base;
    change(r);
    return r;
  };
  PackValue short_list = profile();
  short_list.if_array()->resize(16);
  struct Case {
    const char* name;
    PackValue item;
    std::optional<PlayerProfile> expected;
  };
  const Case cases[] = {
      {"the builder's profile", profile(), base},
      {"16 elements", short_list, std::nullopt},
      {"id of two items", profile_with(0, PackValue(Array{Int(77), Int(78)})), std::nullopt},
      {"id a text", profile_with(0, PackValue(Array{PackValue("77")})), std::nullopt},
      {"name not a text", profile_with(2, PackValue(Int(3))), std::nullopt},
      {"place of two items", profile_with(15, PackValue(Array{Int(7), Int(1)})), std::nullopt},
      {"clan 0", profile_with(11, PackValue(Int(0))), with([](PlayerProfile& r) { r.clan_id.reset(); })},
      {"clan [77]", profile_with(11, PackValue(Array{Int(77)})), with([](PlayerProfile& r) { r.clan_id = 77; })},
      {"clan true", profile_with(11, PackValue(true)), with([](PlayerProfile& r) { r.clan_id = 1; })},
      {"clan an empty array", profile_with(11, PackValue(Array{})), with([](PlayerProfile& r) { r.clan_id.reset(); })},
      {"clan a text", profile_with(11, PackValue("12")), with([](PlayerProfile& r) { r.clan_id.reset(); })},
      {"might 0 is a value", profile_with(10, PackValue(Int(0))), with([](PlayerProfile& r) { r.might = 0; })},
      {"might nil", profile_with(10, PackValue()), with([](PlayerProfile& r) { r.might.reset(); })},
      {"account not a text", profile_with(1, PackValue(Int(1))), with([](PlayerProfile& r) { r.account = ""; })},
      {"clan tag not a text", profile_with(13, PackValue(Int(1))), with([](PlayerProfile& r) { r.clan = ""; })},
  };
  for (const auto& c : cases) {
    const std::vector<PackValue> values{PackValue(Array{c.item})};
    const auto found = walk_profiles(values);
    if (c.expected) {
      ASSERT_EQ(found.size(), 1u) << c.name;
      EXPECT_EQ(found[0], *c.expected) << c.name;
    } else {
      EXPECT_TRUE(found.empty()) << c.name;
    }
  }
}

TEST(ProfileWalker, AProfileIsNotLookedIntoAndNonProfilesAre) {
  // A list whose element 0 is an array of two ids is no profile: its arrays
  // (the inner profile among them) are walked instead.
  PackValue outer = profile_with(0, PackValue(Array{Int(1), Int(2)}));
  (*outer.if_array())[16] = profile(named_player(5, "inner"));
  // A profile holding another in its element 16 yields only itself.
  PackValue holder = profile(named_player(6, "holder"));
  (*holder.if_array())[16] = profile(named_player(8, "hidden"));
  const std::vector<PackValue> values{PackValue(Array{outer, holder})};
  std::vector<std::int64_t> ids;
  for (const auto& p : walk_profiles(values)) ids.push_back(p.id);
  EXPECT_THAT(ids, ::testing::ElementsAre(6, 5));
}

}  // namespace
}  // namespace qv::players
