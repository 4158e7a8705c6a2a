// The walkers of the player scan's answers.
#include <cstdint>
#include <limits>

#include "qv/codec/pack_node.hpp"
#include "qv/codec/value_text.hpp"
#include "qv/players/records.hpp"

namespace qv::players {

namespace {

using codec::Int;
using codec::PackNode;
using Elements = codec::NodeList;

constexpr Int kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr Int kInt64Max = std::numeric_limits<std::int64_t>::max();

// A boolean (0 or 1) or an integer within signed 64 bits.
std::optional<std::int64_t> integer(const PackNode& value) {
  if (const auto b = value.if_bool()) return *b ? 1 : 0;
  if (const auto i = value.if_int(); i && *i >= kInt64Min && *i <= kInt64Max) {
    return static_cast<std::int64_t>(*i);
  }
  return std::nullopt;
}

bool is_bool_or_int(const PackNode& value) { return value.kind() == codec::Kind::Bool || value.kind() == codec::Kind::Int; }

Elements elements(const PackNode& value) { return value.if_array().value_or(Elements()); }

// The value itself, or its first item when it is an array (none when empty).
const PackNode* value_or_first(const PackNode& value) {
  if (const auto array = value.if_array()) return array->empty() ? nullptr : &array->front();
  return &value;
}

std::optional<std::string> text_of(const PackNode& value) {
  const PackNode* item = value_or_first(value);
  if (!item) return std::nullopt;
  return codec::value_text(*item);
}

std::string text_or_empty(const PackNode& value) { return std::string(value.if_str().value_or(std::string_view())); }

struct Triple {
  std::int64_t a = 0, b = 0, c = 0;
  bool operator==(const Triple&) const = default;
};

// An array of exactly three integers.
std::optional<Triple> triple(const PackNode& value) {
  const auto array = value.if_array();
  if (!array || array->size() != 3) return std::nullopt;
  auto a = integer((*array)[0]), b = integer((*array)[1]), c = integer((*array)[2]);
  if (!a || !b || !c) return std::nullopt;
  return Triple{*a, *b, *c};
}

bool is_type_two(const PackNode& value) {
  if (const auto i = value.if_int()) return *i == 2;
  if (const auto f = value.if_float()) return *f == 2.0;
  return false;
}

std::uint8_t marker_of(Elements entity) {
  if (entity.size() < 40) return 2;
  const PackNode& value = entity[39];
  if (const auto b = value.if_bool()) return *b ? 1 : 0;
  if (const auto i = value.if_int()) return *i != 0 ? 1 : 0;
  return 2;
}

std::optional<CityRecord> city_of(Int chunk_key, Elements entity) {
  if (entity.size() < 19 || !is_type_two(entity[3])) return std::nullopt;
  const auto place = triple(entity[17]);
  if (!place || place != triple(entity[18])) return std::nullopt;
  const PackNode* owner_value = value_or_first(entity[2]);
  const auto owner = owner_value ? integer(*owner_value) : std::nullopt;
  if (!owner || *owner < 1) return std::nullopt;
  return CityRecord{.chunk_key = chunk_key,
                    .first_text = text_of(entity[0]),
                    .second_text = text_of(entity[4]),
                    .owner_id = *owner,
                    .k = place->a,
                    .x = place->b,
                    .y = place->c,
                    .marker = marker_of(entity)};
}

bool is_chunk_node(Elements list) {
  return list.size() >= 6 && is_bool_or_int(list[0]) && is_bool_or_int(list[1]) &&
         (list[2].kind() == codec::Kind::Str || list[2].kind() == codec::Kind::Bin) &&
         list[4].kind() == codec::Kind::Array && list[5].kind() == codec::Kind::Array;
}

std::optional<PlayerProfile> profile_of(Elements list) {
  if (list.size() < 17) return std::nullopt;
  const auto id_items = elements(list[0]);
  if (!list[0].if_array() || id_items.size() != 1) return std::nullopt;
  const auto id = integer(id_items[0]);
  const auto name = list[2].if_str();
  const auto place = triple(list[15]);
  if (!id || !name || !place) return std::nullopt;
  std::optional<std::int64_t> clan_id;
  if (const PackNode* clan_value = value_or_first(list[11])) {
    if (auto clan = integer(*clan_value); clan && *clan != 0) clan_id = clan;
  }
  return PlayerProfile{.might = integer(list[10]),
                       .clan_id = clan_id,
                       .account = text_or_empty(list[1]),
                       .name = std::string(*name),
                       .extra_text = text_or_empty(list[3]),
                       .clan = text_or_empty(list[13]),
                       .id = *id,
                       .realm = place->a,
                       .x = place->b,
                       .y = place->c};
}

// Depth-first search over the lists of `values`: `visit` returns true for a
// list it took (which is then not looked into); any other list has the
// items of each of its arrays pushed as one list, so the last is seen first.
template <class Visit>
void walk_lists(Elements values, Visit visit) {
  std::vector<Elements> stack{values};
  while (!stack.empty()) {
    const Elements list = stack.back();
    stack.pop_back();
    if (visit(list)) continue;
    for (const PackNode& element : list) {
      if (element.kind() == codec::Kind::Array) stack.push_back(elements(element));
    }
  }
}

}  // namespace

std::vector<CityRecord> walk_city_entities(codec::NodeList values) {
  std::vector<CityRecord> cities;
  walk_lists(values, [&](Elements list) {
    if (!is_chunk_node(list)) return false;
    const Int chunk_key = *codec::as_integer(list[0]);
    for (const PackNode& entity : elements(list[4])) {
      if (entity.kind() != codec::Kind::Array) continue;
      if (auto city = city_of(chunk_key, elements(entity))) cities.push_back(std::move(*city));
    }
    return true;
  });
  return cities;
}

std::vector<PlayerProfile> walk_profile_entities(codec::NodeList values) {
  std::vector<PlayerProfile> profiles;
  walk_lists(values, [&](Elements list) {
    auto profile = profile_of(list);
    if (profile) profiles.push_back(std::move(*profile));
    return profile.has_value();
  });
  return profiles;
}

}  // namespace qv::players
