// Item layouts follow what the map reader looks at: an object's kind at 1,
// class at 5, position at 8 and markers at 9; a march's player at 2, units
// at 11, origin at 17, target at 18, departure at 21 and arrival at 22. The
// other places hold plausible filler of several kinds, so that decoding a
// built answer exercises more than arrays of small integers.
#include "qv/codec/testing/map_chunk_builder.hpp"

#include <stdexcept>

#include "qv/codec/records.hpp"

namespace qv::codec::testing {

namespace {

WorldObject make_house(Int k, Int x, Int y) {
  WorldObject house;
  house.k = k;
  house.x = x;
  house.y = y;
  return house;
}

PackValue triple(Int a, Int b, Int c) { return PackValue(Array{a, b, c}); }

Bytes must(Result<Bytes> bytes) {
  // Builders only ever encode values they made themselves; a failure here
  // is a fault in the test's world description.
  if (!bytes) throw std::invalid_argument(bytes.error());
  return std::move(*bytes);
}

}  // namespace

WorldObject& MapWorld::add_house(Int chunk_id, Int k, Int x, Int y) {
  return add_object(chunk_id, make_house(k, x, y));
}

WorldObject& MapWorld::add_object(Int chunk_id, WorldObject object) {
  auto& chunk = chunks[chunk_id];
  chunk.chunk_id = chunk_id;
  chunk.objects.push_back(std::move(object));
  return chunk.objects.back();
}

WorldMarch& MapWorld::add_march(Int chunk_id, WorldMarch march) {
  auto& chunk = chunks[chunk_id];
  chunk.chunk_id = chunk_id;
  chunk.marches.push_back(std::move(march));
  return chunk.marches.back();
}

void MapWorld::add_entity(Int chunk_id, PackValue entity) {
  auto& chunk = chunks[chunk_id];
  chunk.chunk_id = chunk_id;
  chunk.entities.push_back(std::move(entity));
}

PackValue map_object_item(const WorldObject& object) {
  Array markers;
  if (object.marker) markers.push_back(*object.marker);
  Map extra;
  extra.insert_or_assign("lv", PackValue(Int(1)));
  return PackValue(Array{
      object.object_id,                     // 0 object id
      object.kind,                          // 1 kind
      Int(1),                               // 2 level
      PackValue(),                          // 3 owner
      PackValue(std::string()),             // 4 name
      object.object_class,                  // 5 class
      Int(0),                               // 6
      false,                                // 7
      triple(object.k, object.x, object.y), // 8 position
      PackValue(std::move(markers)),        // 9 markers
      Int(0),                               // 10
      PackValue(std::move(extra)),          // 11
  });
}

PackValue march_item(const WorldMarch& march, Int k) {
  Array who;
  if (!march.player.empty()) {
    who.push_back(PackValue(march.player));
    who.push_back(PackValue(std::string()));
  }
  Array item;
  item.push_back(march.march_id);             // 0 march id
  item.push_back(Int(1));                     // 1 kind
  item.push_back(PackValue(std::move(who)));  // 2 player name, clan tag
  for (int i = 3; i <= 10; ++i) item.push_back(Int(0));
  item.push_back(march.units ? PackValue(*march.units) : PackValue());  // 11 units
  for (int i = 12; i <= 16; ++i) item.push_back(Int(i % 2));
  item.push_back(triple(k, march.origin_x, march.origin_y));                          // 17 origin
  item.push_back(triple(march.target_k, march.target_x, march.target_y));             // 18 target
  item.push_back(Int(100));                                                            // 19 speed
  item.push_back(0.25);                                                                // 20 progress
  item.push_back(march.departure);                                                     // 21 departure
  item.push_back(march.arrival);                                                       // 22 arrival
  item.push_back(PackValue());                                                         // 23
  return PackValue(std::move(item));
}

PackValue chunk_payload(const WorldChunk& chunk, Int k) {
  Array marches;
  for (const auto& march : chunk.marches) marches.push_back(march_item(march, k));
  marches.insert(marches.end(), chunk.entities.begin(), chunk.entities.end());
  Array objects;
  for (const auto& object : chunk.objects) objects.push_back(map_object_item(object));
  return PackValue(Array{
      chunk.chunk_id,
      Int(1),
      PackValue("c" + int_to_text(chunk.chunk_id)),
      PackValue(Map{}),
      PackValue(std::move(marches)),
      PackValue(std::move(objects)),
  });
}

Bytes map_chunk_answer(Int sequence, const std::vector<WorldChunk>& chunks, Int k) {
  Array payloads;
  for (const auto& chunk : chunks) payloads.push_back(chunk_payload(chunk, k));
  return game_record(kMapChunkRoute, PackValue(sequence), {PackValue(std::move(payloads))});
}

Bytes map_chunk_answer(const MapWorld& world, Int sequence, const std::vector<Int>& chunk_ids,
                       Int k) {
  std::vector<WorldChunk> chunks;
  for (Int id : chunk_ids) {
    auto it = world.chunks.find(id);
    if (it != world.chunks.end()) {
      chunks.push_back(it->second);
    } else {
      chunks.push_back(WorldChunk{.chunk_id = id, .marches = {}, .objects = {}, .entities = {}});
    }
  }
  return map_chunk_answer(sequence, chunks, k);
}

PackValue map_request_value(const std::vector<Int>& chunk_ids) {
  Array ids;
  Array zeros;
  for (Int id : chunk_ids) {
    ids.push_back(id);
    zeros.push_back(Int(0));
  }
  return PackValue(Array{PackValue(std::move(ids)), PackValue(std::move(zeros)), PackValue(Array{}),
                         PackValue(Array{})});
}

Bytes map_request_record(Int sequence, const std::vector<Int>& chunk_ids,
                         const std::vector<PackValue>& extra_header, ByteView body) {
  return game_record(kMapChunkRoute, PackValue(sequence), {map_request_value(chunk_ids)}, extra_header,
                     body);
}

Bytes game_record(Int route, const PackValue& tag, const std::vector<PackValue>& values,
                  const std::vector<PackValue>& extra_header, ByteView body) {
  Array first{route, tag};
  first.insert(first.end(), extra_header.begin(), extra_header.end());
  return must(build_record(PackValue(std::move(first)), values, body));
}

MapChunkFixture sample_map_chunk_fixture() {
  constexpr Int k = 7;
  MapChunkFixture fixture;
  MapWorld& world = fixture.world;

  // Chunk 100: house A with one march arriving, an object of the house's
  // kind but another class, a marked house-looking object, a march elsewhere.
  world.add_house(100, k, 120, 340).object_id = 9001;
  WorldObject other_class = make_house(k, 121, 340);
  other_class.object_class = 11;
  world.add_object(100, other_class);
  WorldObject marked = make_house(k, 122, 340);
  marked.marker = PackValue(Int(1));
  world.add_object(100, marked);
  world.add_march(100, WorldMarch{.player = "Aldric", .units = Int(1500), .target_k = k,
                                  .target_x = 120, .target_y = 340, .origin_x = 10, .origin_y = 20,
                                  .departure = 1700000000, .arrival = 1700000100, .march_id = 1});
  world.add_march(100, WorldMarch{.player = "Dunmore", .units = Int(80), .target_k = k,
                                  .target_x = 500, .target_y = 500, .origin_x = 11, .origin_y = 21,
                                  .departure = 1700000000, .arrival = 1700000900, .march_id = 2});

  // Chunk 101: house B with no march, a city, and a march without a unit
  // count that is passing through on its way to house A.
  world.add_house(101, k, 130, 350).object_id = 9002;
  WorldObject city = make_house(k, 131, 351);
  city.kind = 100;
  city.object_class = 1;
  world.add_object(101, city);
  world.add_march(101, WorldMarch{.player = "Brienne", .units = std::nullopt, .target_k = k,
                                  .target_x = 120, .target_y = 340, .origin_x = 12, .origin_y = 22,
                                  .departure = 1700000050, .arrival = 1700000200, .march_id = 3});

  // Chunk 102: house C with one march whose sender is not named.
  world.add_house(102, k, 140, 360).object_id = 9003;
  world.add_march(102, WorldMarch{.player = "", .units = Int(300), .target_k = k, .target_x = 140,
                                  .target_y = 360, .origin_x = 13, .origin_y = 23,
                                  .departure = 1700000010, .arrival = 1700000300, .march_id = 4});

  fixture.chunk_ids = {100, 101, 102, 103};  // 103 is an empty chunk
  fixture.answer = map_chunk_answer(world, 41, fixture.chunk_ids, k);
  fixture.object_count = 6;
  // The payloads of one list are searched last first, so chunk 102 comes
  // before 101 and 100, and house A's marches list chunk 101's before 100's.
  fixture.houses = {
      ExpectedHouse{.k = k, .x = 140, .y = 360,
                    .marches = {ExpectedMarch{.units = Int(300), .player = std::nullopt,
                                              .arrival = 1700000300}}},
      ExpectedHouse{.k = k, .x = 130, .y = 350, .marches = {}},
      ExpectedHouse{.k = k, .x = 120, .y = 340,
                    .marches = {ExpectedMarch{.units = std::nullopt, .player = "Brienne",
                                              .arrival = 1700000200},
                                ExpectedMarch{.units = Int(1500), .player = "Aldric",
                                              .arrival = 1700000100}}},
  };
  return fixture;
}

}  // namespace qv::codec::testing
