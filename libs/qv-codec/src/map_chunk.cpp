#include "qv/codec/map_chunk.hpp"

#include <cmath>

namespace qv::codec {

namespace {

bool is_integer(const PackNode& v) { return v.kind() == Kind::Int || v.kind() == Kind::Bool; }

// [chunk id, integer, Str or Bin, anything, march list, object list, ...]
bool is_chunk_payload(NodeList list) {
  return list.size() >= 6 && is_integer(list[0]) && is_integer(list[1]) &&
         (list[2].kind() == Kind::Str || list[2].kind() == Kind::Bin) &&
         list[4].kind() == Kind::Array && list[5].kind() == Kind::Array;
}

// Walks `values` depth first for chunk payloads (arrays only, never maps)
// and hands each payload to `visit`. Sibling lists are pushed in order, so
// the last of them is searched first.
template <class Visit>
void for_each_payload(NodeList values, Visit visit) {
  std::vector<NodeList> stack{values};
  while (!stack.empty()) {
    const NodeList list = stack.back();
    stack.pop_back();
    if (is_chunk_payload(list)) {
      visit(*list[4].if_array(), *list[5].if_array());
      continue;
    }
    for (const PackNode& element : list) {
      if (const auto inner = element.if_array()) stack.emplace_back(*inner);
    }
  }
}

bool equals_number(const PackNode& v, int number) {
  if (const auto i = v.if_int()) return *i == number;
  if (const auto f = v.if_float()) return *f == static_cast<double>(number);
  return false;
}

bool is_empty_marker(const PackNode* marker) {
  if (!marker) return true;
  switch (marker->kind()) {
    case Kind::Nil:
      return true;
    case Kind::Bool:
      return !*marker->if_bool();
    case Kind::Int:
      return *marker->if_int() == 0;
    case Kind::Float:
      return *marker->if_float() == 0.0;  // false for NaN
    case Kind::Str:
      return marker->if_str()->empty();
    case Kind::Bin:
      return marker->if_bin()->empty();
    case Kind::Array:
      return marker->if_array()->empty();
    case Kind::Map:
      return marker->if_map()->empty();
  }
  return false;
}

bool equals_coordinate(const PackNode& v, Int number) {
  if (auto i = as_integer(v)) return *i == number;
  if (const auto f = v.if_float()) return *f == static_cast<double>(number);
  return false;
}

}  // namespace

bool MapObjectView::is_house() const {
  return kind && object_class && is_house_kind(*kind, *object_class, marker);
}

std::vector<MarchView> collect_marches(NodeList values) {
  std::vector<MarchView> views;
  for_each_payload(values, [&](NodeList marches, NodeList) {
    for (const PackNode& entry : marches) {
      const auto item = entry.if_array();
      if (!item || item->size() < 23) continue;
      const auto origin = (*item)[17].if_array();
      const auto target = (*item)[18].if_array();
      if (!origin || origin->size() != 3 || !target || target->size() != 3) continue;
      const auto departure = as_integer((*item)[21]);
      const auto arrival = as_integer((*item)[22]);
      if (!departure || !arrival) continue;
      MarchView view;
      view.item = *item;
      view.target = *target;
      view.units = as_integer((*item)[11]);
      if (const auto who = (*item)[2].if_array(); who && !who->empty()) view.player = &who->front();
      view.arrival = *arrival;
      views.push_back(view);
    }
  });
  return views;
}

std::vector<MapObjectView> collect_map_objects(NodeList values) {
  std::vector<MapObjectView> views;
  for_each_payload(values, [&](NodeList, NodeList objects) {
    for (const PackNode& entry : objects) {
      const auto item = entry.if_array();
      if (!item || item->size() < 11) continue;
      const auto position = (*item)[8].if_array();
      if (!position || position->size() != 3) continue;
      const auto k = as_integer((*position)[0]);
      const auto x = as_integer((*position)[1]);
      const auto y = as_integer((*position)[2]);
      if (!k || !x || !y) continue;
      MapObjectView view;
      view.item = *item;
      view.position = {*k, *x, *y};
      view.kind = &(*item)[1];
      view.object_class = &(*item)[5];
      if (const auto marks = (*item)[9].if_array(); marks && !marks->empty()) view.marker = &marks->front();
      views.push_back(view);
    }
  });
  return views;
}

bool is_house_kind(const PackNode& kind, const PackNode& object_class, const PackNode* marker) {
  return equals_number(kind, kHouseKind) && equals_number(object_class, kHouseClass) &&
         is_empty_marker(marker);
}

bool march_targets_house(const MarchView& march, Int k, Int x, Int y) {
  return march.target.size() == 3 && equals_coordinate(march.target[0], k) &&
         equals_coordinate(march.target[1], x) && equals_coordinate(march.target[2], y);
}

}  // namespace qv::codec
