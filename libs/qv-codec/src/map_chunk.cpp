#include "qv/codec/map_chunk.hpp"

namespace qv::codec {

bool MapObjectView::is_house() const {
  return kind && object_class && is_house_kind(*kind, *object_class, marker);
}
std::vector<MarchView> collect_marches(std::span<const PackValue> values) { return {}; }
std::vector<MapObjectView> collect_map_objects(std::span<const PackValue> values) { return {}; }
bool is_house_kind(const PackValue& kind, const PackValue& object_class, const PackValue* marker) {
  return false;
}
bool march_targets_house(const MarchView& march, Int k, Int x, Int y) { return false; }

}  // namespace qv::codec
