#include "publishing/clan_names.hpp"

#include <limits>
#include <optional>

namespace qv::muster {
namespace {

using codec::PackNode;

std::optional<std::int64_t> int64_of(const PackNode& value) {
  const auto number = codec::as_integer(value);
  if (!number || *number < std::numeric_limits<std::int64_t>::min() ||
      *number > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*number);
}

// The clan of `items` when they have the shape of one clan entry.
std::optional<std::pair<std::int64_t, std::string>> clan_entry(codec::NodeList items) {
  if (items.size() < 4) return std::nullopt;
  const auto id_box = items[0].if_array();
  if (!id_box || id_box->size() != 1) return std::nullopt;
  const auto id = int64_of((*id_box)[0]);
  if (!id || !codec::as_integer(items[1]) || !items[2].if_str() || !items[3].if_str()) return std::nullopt;
  return std::pair{*id, std::string(*items[3].if_str())};
}

}  // namespace

std::vector<std::pair<std::int64_t, std::string>> clan_names_in_reply(codec::NodeList values) {
  std::vector<std::pair<std::int64_t, std::string>> clans;
  std::vector<codec::NodeList> stack{values};
  while (!stack.empty()) {
    const auto items = stack.back();
    stack.pop_back();
    if (auto clan = clan_entry(items)) {
      clans.push_back(std::move(*clan));
      continue;
    }
    for (const PackNode& item : items) {
      if (const auto nested = item.if_array()) stack.push_back(*nested);
    }
  }
  return clans;
}

}  // namespace qv::muster
