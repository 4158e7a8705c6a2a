#include "qv/codec/testing/map_chunk_builder.hpp"

namespace qv::codec::testing {

namespace {

WorldObject make_house(Int k, Int x, Int y) {
  WorldObject house;
  house.k = k;
  house.x = x;
  house.y = y;
  return house;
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

PackValue map_object_item(const WorldObject& object) { return {}; }
PackValue march_item(const WorldMarch& march, Int k) { return {}; }
PackValue chunk_payload(const WorldChunk& chunk, Int k) { return {}; }
Bytes map_chunk_answer(Int sequence, const std::vector<WorldChunk>& chunks, Int k) { return {}; }
Bytes map_chunk_answer(const MapWorld& world, Int sequence, const std::vector<Int>& chunk_ids,
                       Int k) {
  return {};
}
PackValue map_request_value(const std::vector<Int>& chunk_ids) { return {}; }
Bytes map_request_record(Int sequence, const std::vector<Int>& chunk_ids,
                         const std::vector<PackValue>& extra_header, ByteView body) {
  return {};
}
Bytes game_record(Int route, const PackValue& tag, const std::vector<PackValue>& values,
                  const std::vector<PackValue>& extra_header, ByteView body) {
  return {};
}
MapChunkFixture sample_map_chunk_fixture() { return {}; }

}  // namespace qv::codec::testing
