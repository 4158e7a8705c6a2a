#include "qv/codec/map_chunk.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "hex.hpp"
#include "qv/codec/records.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"
#include "qv/codec/value_text.hpp"

namespace qv::codec {
namespace {

using testing::WorldMarch;
using testing::WorldObject;

// An object item of `size` elements: kind 400, class 10 at (7, x, 1).
Array object_item(Int x, std::size_t size = 11) {
  Array item(size, PackValue(Int(0)));
  item[1] = Int(400);
  item[5] = Int(10);
  item[8] = Array{Int(7), x, Int(1)};
  if (size > 9) item[9] = Array{};
  return item;
}

// A march item of `size` elements heading to (7, x, 1).
Array march_item(Int x, std::size_t size = 23) {
  Array item(size, PackValue(Int(0)));
  item[2] = Array{"Ana"};
  item[11] = Int(50);
  if (size > 18) {
    item[17] = Array{Int(7), Int(0), Int(0)};
    item[18] = Array{Int(7), x, Int(1)};
  }
  if (size > 22) item[22] = Int(1000) + x;
  return item;
}

PackValue payload(Int chunk, Array marches, Array objects) {
  return Array{chunk, Int(1), "c", Nil{}, std::move(marches), std::move(objects)};
}

std::vector<Int> xs_of(const std::vector<MapObjectView>& views) {
  std::vector<Int> xs;
  for (const auto& v : views) xs.push_back(v.position[1]);
  return xs;
}

TEST(MapChunkViews, FindsPayloadsLastSiblingFirstAndNeverInMaps) {
  const PackValue a = payload(1, {march_item(10)}, {object_item(10)});
  const PackValue b = payload(2, {march_item(20)}, {object_item(20)});
  const PackValue c = payload(3, {}, {object_item(30)});
  Map holder;
  holder.insert_or_assign("hidden", payload(4, {}, {object_item(40)}));
  // A payload-shaped list whose element 2 is an Int is searched instead:
  // its object list holds a real payload deeper down.
  const PackValue not_payload = Array{Int(5), Int(1), Int(9), Nil{}, Array{}, Array{Array{c}}};
  const auto document = document_of({Array{a, b}, holder, not_payload});
  const NodeList values = list_of(document);

  const auto objects = collect_map_objects(values);
  EXPECT_EQ(xs_of(objects), (std::vector<Int>{30, 20, 10}));
  const auto marches = collect_marches(values);
  ASSERT_EQ(marches.size(), 2u);
  EXPECT_EQ(marches[0].arrival, Int(1020));
  EXPECT_EQ(marches[1].arrival, Int(1010));

  // The given list itself is tested first.
  const auto direct = document_of(*b.if_array());
  EXPECT_EQ(xs_of(collect_map_objects(list_of(direct))), (std::vector<Int>{20}));
}

TEST(MapChunkViews, OnlyQualifyingItemsGiveViews) {
  Array short_object = object_item(1, 10);
  Array two_coordinates = object_item(2);
  two_coordinates[8] = Array{Int(7), Int(2)};
  Array text_coordinate = object_item(3);
  text_coordinate[8] = Array{Int(7), "3", Int(1)};
  Array bool_coordinate = object_item(4);
  bool_coordinate[8] = Array{Int(7), Int(4), true};
  Array marked = object_item(5);
  marked[9] = Array{"x", Int(2)};
  const PackValue objects_payload = payload(
      1, {}, {short_object, two_coordinates, text_coordinate, bool_coordinate, marked, Int(6), Nil{}});
  const auto object_values = document_of({objects_payload});
  const auto objects = collect_map_objects(list_of(object_values));
  ASSERT_EQ(xs_of(objects), (std::vector<Int>{4, 5}));
  EXPECT_EQ(objects[0].position[2], Int(1));
  EXPECT_EQ(objects[0].marker, nullptr);
  EXPECT_EQ(*objects[0].kind, PackValue(Int(400)));
  EXPECT_EQ(*objects[0].object_class, PackValue(Int(10)));
  EXPECT_EQ(objects[0].item.size(), 11u);
  ASSERT_NE(objects[1].marker, nullptr);
  EXPECT_EQ(*objects[1].marker, PackValue("x"));

  Array short_march = march_item(1, 22);
  Array text_departure = march_item(2);
  text_departure[21] = "soon";
  Array no_units = march_item(3);
  no_units[11] = Nil{};
  Array short_origin = march_item(4);
  short_origin[17] = Array{Int(7), Int(0)};
  Array nameless = march_item(5);
  nameless[2] = Array{};
  Array float_target = march_item(6);
  float_target[18] = Array{7.0, 6.0, "1"};
  const PackValue marches_payload =
      payload(1, {short_march, text_departure, no_units, short_origin, nameless, float_target}, {});
  const auto march_values = document_of({marches_payload});
  const auto marches = collect_marches(list_of(march_values));
  ASSERT_EQ(marches.size(), 3u);
  EXPECT_EQ(marches[0].arrival, Int(1003));
  EXPECT_FALSE(marches[0].units);
  ASSERT_NE(marches[0].player, nullptr);
  EXPECT_EQ(value_text(*marches[0].player), "Ana");
  EXPECT_EQ(marches[1].units, Int(50));
  EXPECT_EQ(marches[1].player, nullptr);
  EXPECT_EQ(marches[2].target.size(), 3u);
  EXPECT_EQ(marches[2].target[2], PackValue("1"));
}

TEST(IsHouseKind, KindClassAndAnEmptyMarker) {
  const PackValue zero_float = 0.0;
  const PackValue nan = std::nan("");
  struct Case {
    PackValue kind;
    PackValue object_class;
    std::optional<PackValue> marker;  // nullopt: no marker
    bool house;
  };
  const std::vector<Case> cases = {
      {Int(400), Int(10), std::nullopt, true},
      {Int(400), Int(10), Int(0), true},
      {Int(400), Int(10), Nil{}, true},
      {Int(400), Int(10), false, true},
      {Int(400), Int(10), "", true},
      {Int(400), Int(10), Bytes{}, true},
      {Int(400), Int(10), Array{}, true},
      {Int(400), Int(10), Map{}, true},
      {Int(400), Int(10), zero_float, true},
      {400.0, Int(10), std::nullopt, true},
      {Int(400), 10.0, std::nullopt, true},
      {Int(400), Int(11), std::nullopt, false},
      {Int(401), Int(10), std::nullopt, false},
      {Int(400), Int(10), Int(1), false},
      {Int(400), Int(10), "x", false},
      {Int(400), Int(10), true, false},
      {Int(400), Int(10), nan, false},
      {Int(400), Int(10), Array{Int(0)}, false},
      {true, Int(10), std::nullopt, false},
      {"400", Int(10), std::nullopt, false},
      {400.5, Int(10), std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto document = document_of({c.kind, c.object_class, c.marker.value_or(Nil{})});
    const NodeList nodes = list_of(document);
    const PackNode* marker = c.marker ? &nodes[2] : nullptr;
    EXPECT_EQ(is_house_kind(nodes[0], nodes[1], marker), c.house)
        << value_repr(c.kind) << " " << value_repr(c.object_class) << " "
        << (c.marker ? value_repr(*c.marker) : "(none)");
  }

  // The view passes element 1, element 5 and the first of element 9.
  Array with_zero_marker = object_item(1);
  with_zero_marker[9] = Array{Int(0), Int(5)};
  Array marked = object_item(2);
  marked[9] = Array{Int(3)};
  Array other_class = object_item(3);
  other_class[5] = Int(11);
  const auto document = document_of({payload(1, {}, {with_zero_marker, marked, other_class})});
  const auto views = collect_map_objects(list_of(document));
  ASSERT_EQ(views.size(), 3u);
  EXPECT_TRUE(views[0].is_house());
  EXPECT_FALSE(views[1].is_house());
  EXPECT_FALSE(views[2].is_house());
}

TEST(MarchTargetsHouse, ComparesEachCoordinateAsANumber) {
  struct Case {
    PackValue k, x, y;
    bool matches;
  };
  const std::vector<Case> cases = {
      {Int(7), Int(120), Int(340), true},
      {7.0, 120.0, 340.0, true},
      {Int(7), Int(120), Int(341), false},
      {Int(7), "120", Int(340), false},
      {Int(7), Int(120), Nil{}, false},
      {Int(7), 120.5, Int(340), false},
  };
  for (const auto& c : cases) {
    Array item = march_item(0);
    item[18] = Array{c.k, c.x, c.y};
    const auto document = document_of({payload(1, {item}, {})});
    const auto marches = collect_marches(list_of(document));
    ASSERT_EQ(marches.size(), 1u);
    EXPECT_EQ(march_targets_house(marches[0], 7, 120, 340), c.matches)
        << value_repr(Array{c.k, c.x, c.y});
  }
  Array flag = march_item(0);
  flag[18] = Array{Int(7), true, false};
  const auto flag_document = document_of({payload(1, {flag}, {})});
  EXPECT_TRUE(march_targets_house(collect_marches(list_of(flag_document)).at(0), 7, 1, 0));
}

// Reads the ready answer the way the realm sweep does, so the expectations
// that other tests take from the fixture are checked against the views.
TEST(MapChunkFixture, ExpectedHousesMatchTheAnswer) {
  const auto fixture = testing::sample_map_chunk_fixture();
  const auto records = split_frames(fixture.answer);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].route, Int(312));
  EXPECT_FALSE(records[0].error);

  const auto objects = collect_map_objects(records[0].values);
  const auto marches = collect_marches(records[0].values);
  EXPECT_EQ(objects.size(), fixture.object_count);
  std::vector<testing::ExpectedHouse> found;
  for (const auto& object : objects) {
    if (!object.is_house()) continue;
    testing::ExpectedHouse house{.k = object.position[0], .x = object.position[1],
                                 .y = object.position[2], .marches = {}};
    for (const auto& march : marches) {
      if (!march_targets_house(march, house.k, house.x, house.y)) continue;
      house.marches.push_back(testing::ExpectedMarch{
          .units = march.units,
          .player = march.player ? std::optional(value_text(*march.player)) : std::nullopt,
          .arrival = march.arrival});
    }
    found.push_back(house);
  }
  ASSERT_EQ(found.size(), fixture.houses.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& want = fixture.houses[i];
    EXPECT_EQ(found[i].k, want.k);
    EXPECT_EQ(found[i].x, want.x);
    EXPECT_EQ(found[i].y, want.y);
    ASSERT_EQ(found[i].marches.size(), want.marches.size()) << "house " << i;
    for (std::size_t m = 0; m < want.marches.size(); ++m) {
      EXPECT_EQ(found[i].marches[m].units, want.marches[m].units);
      EXPECT_EQ(found[i].marches[m].player, want.marches[m].player);
      EXPECT_EQ(found[i].marches[m].arrival, want.marches[m].arrival);
    }
  }
}

TEST(MapChunkBuilder, AnswersTheIdsAskedInOrder) {
  testing::MapWorld world;
  world.add_house(5, 3, 10, 20);
  world.add_march(9, WorldMarch{.player = "Bo", .units = Int(7), .target_k = 3, .target_x = 10,
                                .target_y = 20, .arrival = 99});
  const Bytes answer = testing::map_chunk_answer(world, 12, {9, 5, 6}, 3);
  const auto records = split_frames(answer);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(to_value(records[0].tag), PackValue(Int(12)));
  ASSERT_EQ(records[0].values.size(), 1u);
  const NodeList payloads = *records[0].values[0].if_array();
  ASSERT_EQ(payloads.size(), 3u);
  EXPECT_EQ((*payloads[0].if_array())[0], PackValue(Int(9)));
  EXPECT_EQ((*payloads[2].if_array())[0], PackValue(Int(6)));
  const auto objects = collect_map_objects(records[0].values);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_TRUE(objects[0].is_house());
  const auto marches = collect_marches(records[0].values);
  ASSERT_EQ(marches.size(), 1u);
  EXPECT_TRUE(march_targets_house(marches[0], 3, 10, 20));
  EXPECT_EQ(marches[0].units, Int(7));

  // A request as the page sends it carries its extra header values and body.
  const Bytes request = testing::map_request_record(500, {17, 18}, {"t"}, hex("aa bb"));
  const auto sent = split_frames(request);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].route, Int(312));
  EXPECT_EQ(to_value(sent[0].tag), PackValue(Int(500)));
  ASSERT_FALSE(sent[0].values.empty());
  EXPECT_EQ(value_repr(sent[0].values[0]), "[[17, 18], [0, 0], [], []]");
  EXPECT_EQ(to_hex(sent[0].body), "aa bb");
}

}  // namespace
}  // namespace qv::codec
