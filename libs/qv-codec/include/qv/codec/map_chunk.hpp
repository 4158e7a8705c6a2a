// Views of a map-chunk answer (route 312) and the Mercenary Exchange test.
//
// A map-chunk payload is an array of at least 6 elements: [chunk id
// (integer), integer, Str or Bin, anything, march list (array), object list
// (array), ...]. collect_marches and collect_map_objects find such payloads
// among decoded values (arrays are searched, maps are not) and return one
// view per qualifying item. Views borrow the decoded values (the document
// of the records they were taken from) and must not outlive them; what must
// is copied out (PackNode::to_value). Pure functions; safe from any thread.
#pragma once
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "qv/codec/pack_node.hpp"

namespace qv::codec {

// Kind and class of a Mercenary Exchange house among the map objects.
inline constexpr int kHouseKind = 400;
inline constexpr int kHouseClass = 10;

// One item of a payload's object list: an array of at least 11 elements
// whose element 8 is an array of exactly 3 integers (k, x, y).
struct MapObjectView {
  NodeList item;  // the item's elements
  std::array<Int, 3> position{};    // k (the realm), x, y
  const PackNode* kind = nullptr;          // element 1
  const PackNode* object_class = nullptr;  // element 5
  const PackNode* marker = nullptr;        // first element of element 9, or nullptr

  // True for a Mercenary Exchange house: is_house_kind(kind, class, marker).
  bool is_house() const;
};

// One item of a payload's march list: an array of at least 23 elements
// whose elements 17 and 18 are arrays of exactly 3 elements and whose
// elements 21 and 22 are integers.
struct MarchView {
  NodeList item;            // the item's elements
  NodeList target;          // element 18: k, x, y of any kind (3 values)
  std::optional<Int> units;                   // element 11 when it is an integer
  const PackNode* player = nullptr;          // first element of element 2, or nullptr
  Int arrival = 0;                            // element 22
};

// The marches of every map-chunk payload found in `values`.
std::vector<MarchView> collect_marches(NodeList values);

// The map objects of every map-chunk payload found in `values`.
std::vector<MapObjectView> collect_map_objects(NodeList values);

// Kind 400 and class 10 (each an Int or a Float equal to it) and a marker
// that is absent or empty (Nil, false, 0, 0.0, or an empty Str, Bin, Array
// or Map). `marker` may be nullptr.
bool is_house_kind(const PackNode& kind, const PackNode& object_class, const PackNode* marker);

// True when the march's target is (k, x, y): each target value is an Int or
// Bool of that number, or a Float equal to the number as a float.
bool march_targets_house(const MarchView& march, Int k, Int x, Int y);

}  // namespace qv::codec
