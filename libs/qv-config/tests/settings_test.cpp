#include "qv/config/settings.hpp"

#include <gtest/gtest.h>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::config {
namespace {

using qv::testing::TempDir;

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.items()) keys.push_back(k);
  return keys;
}

TEST(StripSharedSections, KeepsOnlyTheApplicationsOwnEntries) {
  Json map = Json::parse(R"({"busca_automatica": {"a": 1}, "browser": {}, "muster": {}, "warden": {}, "login": 1})");
  EXPECT_EQ(keys_of(strip_shared_sections(map)), (std::vector<std::string>{"busca_automatica", "warden"}));
}

TEST(LoadSettings, DefaultsOverlaidByTheFileInPlace) {
  TempDir dir;
  const auto file = dir / "settings.json";
  ASSERT_TRUE(qv::platform::write_file_atomic(
      file, R"({"browser": {"window_width": 1280, "extra": true}, "login": 5, "other_app": {"x": 1}, "top": 2})"));
  const Json settings = load_settings(file, settings_schema());

  EXPECT_EQ(keys_of(settings),
            (std::vector<std::string>{"browser", "login", "search", "alert", "muster", "other_app"}));
  const Json& browser = settings["browser"];
  EXPECT_EQ(browser["window_width"], 1280);
  // Replaced in place; the unknown key follows the known fields.
  EXPECT_EQ(keys_of(browser), (std::vector<std::string>{"game_url", "game_url_filter", "custom_executable_path",
                                                        "start_maximized", "window_width", "window_height",
                                                        "close_on_exit", "extra"}));
  EXPECT_EQ(settings["login"], section_defaults(general_settings_schema()[1].fields));  // a number is skipped
  EXPECT_EQ(settings["other_app"]["x"], 1);
}

TEST(ReloadSettings, MergesIntoTheApplicationsMap) {
  TempDir dir;
  const auto file = dir / "settings.json";
  ASSERT_TRUE(qv::platform::write_file_atomic(file, R"({"muster": {"record_traffic": true}})"));
  Json map = Json::parse(R"({"busca_automatica": {"x": 1}, "browser": 3, "muster": {"mine": 1}})");
  reload_settings(map, file, settings_schema());
  EXPECT_EQ(map["busca_automatica"]["x"], 1);
  EXPECT_TRUE(map["browser"].is_object());
  EXPECT_EQ(map["browser"]["window_width"], 1920);
  EXPECT_EQ(map["muster"]["record_traffic"], true);
  EXPECT_EQ(map["muster"]["mine"], 1);
  EXPECT_EQ(keys_of(map).front(), "busca_automatica");
}

}  // namespace
}  // namespace qv::config
