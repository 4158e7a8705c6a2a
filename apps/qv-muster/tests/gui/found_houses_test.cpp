// The found-houses list: rows from houses, the file, the table's cells.
#include "app/found_houses.hpp"
#include "gui/houses_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

using Json = nlohmann::ordered_json;

HouseRecord house(std::int64_t k, std::int64_t x, std::int64_t y, std::vector<MarchRecord> marches = {}) {
  HouseRecord h;
  h.k = k;
  h.x = x;
  h.y = y;
  h.marches = std::move(marches);
  return h;
}

const auto kNow = std::chrono::system_clock::from_time_t(1714571110);

TEST(FoundHouses, RowCountsMarchesPlayersAndUnits) {
  const FoundHouse row = found_house_of(
      house(12, 216, 232, {{10, "Ana", 1700000300}, {std::nullopt, std::nullopt, 1700000200}, {5, "Ana", 1700000400}}),
      kNow);
  EXPECT_EQ(row.marchas, 3);
  EXPECT_EQ(row.jogadores, 2);  // Ana, and the unnamed march as one more
  EXPECT_EQ(row.unidades, 15);
  EXPECT_EQ(row.primeira_chegada, 1700000200.0);
  EXPECT_EQ(row.quando.size(), 19u);
  EXPECT_EQ(row.quando[10], 'T');

  const auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(found_house_of(house(1, 1, 1, {{max, "A", 0}, {max, "B", 0}}), kNow).unidades, max);
  const auto min = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(found_house_of(house(1, 1, 1, {{min, "A", 0}, {-1, "B", 0}}), kNow).unidades, min);

  const FoundHouse empty = found_house_of(house(13, 1, 2), kNow);
  EXPECT_EQ(empty.marchas, 0);
  EXPECT_FALSE(empty.primeira_chegada);
  EXPECT_TRUE(found_house_to_json(empty)["primeira_chegada"].is_null());
}

TEST(FoundHouses, AHouseIsListedOnceNewestFirst) {
  std::vector<FoundHouse> list;
  EXPECT_TRUE(add_found_house(list, found_house_of(house(12, 216, 232), kNow)));
  EXPECT_TRUE(add_found_house(list, found_house_of(house(13, 1, 2), kNow)));
  const auto again = found_house_of(house(12, 216, 232, {{1, "B", 5}}), kNow + std::chrono::hours(1));
  EXPECT_FALSE(add_found_house(list, again));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].k, 13);
  EXPECT_EQ(list[1].marchas, 0);  // the earlier row keeps its values
}

TEST(FoundHouses, FileEntriesReadOrFallBack) {
  struct Case {
    const char* entry;
    bool valid;
    std::int64_t marchas;
    std::string quando;
  };
  const Case cases[] = {
      {R"({"k":12,"x":1,"y":2,"marchas":3,"quando":"2024-05-01T13:45:10"})", true, 3, "2024-05-01T13:45:10"},
      {R"({"k":12.0,"x":1,"y":2})", false, 0, ""},
      {R"({"k":"12","x":1,"y":2})", false, 0, ""},
      {R"({"k":9223372036854775808,"x":1,"y":2})", false, 0, ""},
      {R"({"x":1,"y":2})", false, 0, ""},
      {R"({"k":12,"x":1,"y":2,"marchas":"3"})", true, 0, ""},
      {R"({"k":12,"x":1,"y":2,"marchas":2.0,"quando":5})", true, 0, ""},
      {R"([12,1,2])", false, 0, ""},
  };
  for (const Case& c : cases) {
    const auto house = found_house_from_json(Json::parse(c.entry));
    ASSERT_EQ(house.has_value(), c.valid) << c.entry;
    if (!house) continue;
    EXPECT_EQ(house->marchas, c.marchas) << c.entry;
    EXPECT_EQ(house->quando, c.quando) << c.entry;
  }
  const auto arrival = found_house_from_json(Json::parse(R"({"k":1,"x":1,"y":1,"primeira_chegada":17})"));
  EXPECT_EQ(arrival->primeira_chegada, 17.0);
}

TEST(FoundHouses, SavedListReadsBackSortedAndDamagedFilesAreKept) {
  testing::TempDir dir;
  const auto path = dir.path() / "logs" / "casas_mercenarios.json";
  std::vector<FoundHouse> list = {
      {12, 216, 232, 1, 1, 10, 1700000000.0, "2024-05-01T13:45:10"},
      {13, 1, 2, 0, 0, 0, std::nullopt, "2024-05-02T08:00:00"},
  };
  save_found_houses(path, list);
  const std::string text = *platform::read_file(path);
  EXPECT_NE(text.find("\"primeira_chegada\": 1700000000.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"primeira_chegada\": null"), std::string::npos);
  EXPECT_LT(text.find("\"k\""), text.find("\"quando\""));
  const auto back = load_found_houses(path);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], list[1]);  // newest "quando" first
  EXPECT_EQ(back[1], list[0]);

  save_found_houses(path, {});
  EXPECT_EQ(*platform::read_file(path), "[]");

  { std::ofstream(path) << "[{\"k\": 1, \"x\""; }
  EXPECT_TRUE(load_found_houses(path).empty());
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    kept += entry.path().filename().string().rfind("casas_mercenarios.json.bad-", 0) == 0;
  }
  EXPECT_EQ(kept, 1);
}

TEST(FoundHouses, TableCells) {
  const double now = 1700000000.0;
  const std::vector<FoundHouse> list = {
      {12, 216, 232, 3, 2, 15, now + 600, "2024-05-01T13:45:10"},
      {-5, -1, 7, 0, 0, 0, std::nullopt, ""},
      {1, 1, 1, 1, 1, 0, now - 300, ""},
      {1, 1, 2, 1, 1, 0, now + 150, ""},  // 2.5 min: halves to even
      {1, 1, 3, 1, 1, 0, now + 599.4, ""},
  };
  EXPECT_EQ(houses_table_cell(list, 0, 0, now), "K12");
  EXPECT_EQ(houses_table_cell(list, 1, 0, now), "K-5");
  EXPECT_EQ(houses_table_cell(list, 1, 1, now), "-1");
  EXPECT_EQ(houses_table_cell(list, 0, 3, now), "3 (2 pl.)");
  EXPECT_EQ(houses_table_cell(list, 1, 3, now), "nobody");
  EXPECT_EQ(houses_table_cell(list, 0, 4, now), "in 10 min");
  EXPECT_EQ(houses_table_cell(list, 1, 4, now), "—");
  EXPECT_EQ(houses_table_cell(list, 2, 4, now), "5 min ago");
  EXPECT_EQ(houses_table_cell(list, 3, 4, now), "in 2 min");
  EXPECT_EQ(houses_table_cell(list, 4, 4, now), "in 10 min");
  EXPECT_EQ(houses_table_cell(list, 0, 5, now), "2024-05-01 13:45:10");
}

}  // namespace
}  // namespace qv::muster
