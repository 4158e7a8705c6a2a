#include "app/found_houses.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "qv/config/json_files.hpp"
#include "qv/config/json_values.hpp"
#include "qv/platform/files.hpp"

namespace qv::muster {
namespace {

using Json = nlohmann::ordered_json;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

std::optional<std::int64_t> member_integer(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return config::json_int64(*it);
}

}  // namespace

FoundHouse found_house_of(const HouseRecord& house, std::chrono::system_clock::time_point now) {
  FoundHouse row;
  row.k = house.k;
  row.x = house.x;
  row.y = house.y;
  row.marchas = static_cast<std::int64_t>(house.marches.size());
  std::set<std::optional<std::string>> players;
  for (const MarchRecord& march : house.marches) {
    players.insert(march.player);
    if (march.units) row.unidades = saturating_add(row.unidades, *march.units);
    const double arrival = static_cast<double>(march.arrival);
    row.primeira_chegada = row.primeira_chegada ? std::min(*row.primeira_chegada, arrival) : arrival;
  }
  row.jogadores = static_cast<std::int64_t>(players.size());
  row.quando = fmt::format("{:%Y-%m-%dT%H:%M:%S}", fmt::localtime(std::chrono::system_clock::to_time_t(now)));
  return row;
}

bool add_found_house(std::vector<FoundHouse>& list, const FoundHouse& house) {
  const bool listed = std::any_of(list.begin(), list.end(), [&](const FoundHouse& row) {
    return row.k == house.k && row.x == house.x && row.y == house.y;
  });
  if (listed) return false;
  list.insert(list.begin(), house);
  return true;
}

Json found_house_to_json(const FoundHouse& house) {
  Json object = Json::object();
  object["k"] = house.k;
  object["x"] = house.x;
  object["y"] = house.y;
  object["marchas"] = house.marchas;
  object["jogadores"] = house.jogadores;
  object["unidades"] = house.unidades;
  object["primeira_chegada"] = house.primeira_chegada ? Json(*house.primeira_chegada) : Json(nullptr);
  object["quando"] = house.quando;
  return object;
}

std::optional<FoundHouse> found_house_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto k = member_integer(value, "k");
  const auto x = member_integer(value, "x");
  const auto y = member_integer(value, "y");
  if (!k || !x || !y) return std::nullopt;
  FoundHouse house;
  house.k = *k;
  house.x = *x;
  house.y = *y;
  house.marchas = member_integer(value, "marchas").value_or(0);
  house.jogadores = member_integer(value, "jogadores").value_or(0);
  house.unidades = member_integer(value, "unidades").value_or(0);
  if (const auto it = value.find("primeira_chegada"); it != value.end() && it->is_number()) {
    house.primeira_chegada = it->get<double>();
  }
  if (const auto it = value.find("quando"); it != value.end() && it->is_string()) {
    house.quando = it->get<std::string>();
  }
  return house;
}

void save_found_houses(const std::filesystem::path& path, const std::vector<FoundHouse>& list) {
  // What is there but no regular file (a FIFO, a link to a device) was left
  // as it is at start, and is not replaced now.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return;
  Json array = Json::array();
  for (const FoundHouse& house : list) array.push_back(found_house_to_json(house));
  (void)platform::write_file_atomic(path, array.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::vector<FoundHouse> load_found_houses(const std::filesystem::path& path) {
  std::vector<FoundHouse> list;
  // Bounded in size and depth like every file read; a byte-order mark is
  // not JSON, though the library would skip it.
  const auto read = config::read_json_file(path, kMaxFoundHousesFileBytes);
  if (!read.value && !read.damage) return list;  // missing
  if (!read.value || !read.value->is_array()) {
    // The next save writes over it: keep what could not be read (a regular
    // file only).
    if (!read.damage || read.damage->keepable) (void)platform::keep_damaged_copy(path);
    return list;
  }
  for (const Json& entry : *read.value) {
    if (auto house = found_house_from_json(entry)) list.push_back(std::move(*house));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const FoundHouse& a, const FoundHouse& b) { return a.quando > b.quando; });
  // A file edited by hand may repeat a house; the list never does.
  std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t>> seen;
  std::erase_if(list, [&](const FoundHouse& h) { return !seen.insert({h.k, h.x, h.y}).second; });
  return list;
}

}  // namespace qv::muster
