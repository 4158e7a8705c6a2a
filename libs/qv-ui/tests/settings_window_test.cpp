// The Settings window's opening and Save over temporary suite roots, with
// the Yes/No question answered from a script: the status line in every
// case, the conflict question, failed writes, what Save keeps of the files
// and the accounts rules of the grid.
#include "qv/ui/settings_window.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "qv/config/accounts.hpp"
#include "qv/config/json_files.hpp"
#include "qv/testing/box_recorder.hpp"
#include "qv/testing/owner_only.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::ui {
namespace {
namespace fs = std::filesystem;
using config::Json;
using qv::testing::BoxRecorder;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Moves a file's modification time on, as another application's write
// would (without waiting for the clock to tick).
void touch_later(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5)); }

class SettingsWindowTest : public ::testing::Test {
 protected:
  std::vector<Json> saved_accounts() const { return config::read_json_object(paths_.accounts_file)["accounts"]; }
  Json saved_settings() const { return config::read_json_object(paths_.settings_file); }
  void write_accounts(const std::string& text) const { write_text(paths_.accounts_file, text); }

  qv::testing::TempDir root_;
  config::ConfigPaths paths_ = config::config_paths(root_.path());
  BoxRecorder boxes_;
};

TEST_F(SettingsWindowTest, WithoutFilesOpensOnDefaultsAndSaveCreatesBothPrivate) {
  SettingsWindow w = open_settings_window(paths_, true);
  EXPECT_EQ(w.status, "Shared by every Quelvane Tools app. Changes apply the next time each app opens.");
  EXPECT_EQ(w.status_colour, (Rgba{139, 148, 158}));
  EXPECT_EQ(w.tab, 0);
  EXPECT_TRUE(w.open);
  for (std::size_t i = 0; i < w.rows.size(); ++i) {
    EXPECT_FALSE(w.rows[i].account.enabled) << i;
    EXPECT_EQ(w.rows[i].account.port, std::to_string(9222 + i));
  }
  EXPECT_EQ(w.values.at({"browser", "start_maximized"}), SettingValue(true));
  EXPECT_EQ(w.values.at({"login", "wait_after_submit"}), SettingValue(std::string("45.0")));
  EXPECT_EQ(w.values.at({"search", "pace"}), SettingValue(std::string("Normal")));

  save_settings(w);
  EXPECT_TRUE(boxes_.boxes().empty()) << "nobody wrote the files: no question";
  EXPECT_EQ(w.status,
            "Saved for every app. Mustergate applies the accounts right away; other running apps use them the next "
            "time they open.");
  EXPECT_EQ(w.status_colour, (Rgba{63, 185, 80}));
  EXPECT_EQ(read_text(paths_.accounts_file), "{\n  \"accounts\": []\n}");
  EXPECT_TRUE(qv::testing::only_owner_can_reach(paths_.accounts_file));
  EXPECT_TRUE(qv::testing::only_owner_can_reach(paths_.settings_file));
  const Json settings = saved_settings();
  std::vector<std::string> keys;
  for (const auto& [key, value] : settings.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"browser", "login", "search", "alert", "muster"}));
  EXPECT_EQ(settings["login"].dump(), R"({"enabled":true,"wait_after_submit":45.0,"max_attempts":2})");
}

TEST_F(SettingsWindowTest, ValuesAreReadAsEditedAndCoercedAtSave) {
  write_text(paths_.settings_file,
             R"({"browser": {"start_maximized": "true", "window_width": 1280}, "search": {"pace": "fast"}})");
  SettingsWindow w = open_settings_window(paths_, false);
  // A toggle opens on only for the JSON boolean true.
  EXPECT_EQ(w.values.at({"browser", "start_maximized"}), SettingValue(false));
  EXPECT_EQ(w.values.at({"browser", "window_width"}), SettingValue(std::string("1280")));
  EXPECT_EQ(w.values.at({"search", "pace"}), SettingValue(std::string("fast")));

  w.values[{"login", "max_attempts"}] = std::string("1,9");
  w.values[{"login", "wait_after_submit"}] = std::string(" 7,5 ");
  w.values[{"browser", "window_height"}] = std::string("99999");
  w.values[{"alert", "beeps"}] = std::string("many");
  w.values[{"browser", "game_url"}] = std::string("  https://example.test/  ");
  w.values[{"muster", "record_traffic"}] = true;  // the application tab is hidden, its section still written
  save_settings(w);
  const Json s = saved_settings();
  EXPECT_EQ(s["login"]["max_attempts"], 1);
  EXPECT_EQ(s["login"]["wait_after_submit"], 7.5);
  EXPECT_EQ(s["browser"]["window_height"], 4320);
  EXPECT_EQ(s["alert"]["beeps"], 3);
  EXPECT_EQ(s["browser"]["game_url"], "https://example.test/");
  EXPECT_EQ(s["search"]["pace"], "Normal");
  EXPECT_EQ(s["browser"]["start_maximized"], false);
  EXPECT_EQ(s["muster"]["record_traffic"], true);

  // A decimal field without bounds keeps the decimal.
  config::SettingsSection section{{config::SettingField{{}, {}, 0.0, "n", "N", "", {}, config::FieldKind::Number}},
                                  "t", "T", ""};
  EXPECT_EQ(section_object_from_values(section, {{{"t", "n"}, std::string(" 2,5 ")}}, Json())["n"], 2.5);
}

TEST_F(SettingsWindowTest, SaveKeepsWhatOtherApplicationsKeepInTheSettingsFile) {
  write_text(paths_.settings_file, R"({
    "rollcall": {"tracked": ["Ana"], "interval": 30},
    "browser": {"custom_key": 1, "window_width": 1280},
    "top": 5
  })");
  SettingsWindow w = open_settings_window(paths_, true);
  save_settings(w);
  const Json s = saved_settings();
  std::vector<std::string> keys;
  for (const auto& [key, value] : s.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"rollcall", "browser", "top", "login", "search", "alert", "muster"}));
  EXPECT_EQ(s["rollcall"].dump(), R"({"tracked":["Ana"],"interval":30})");
  EXPECT_EQ(s["top"], 5);
  // The schema's fields first, in schema order; then the unknown key.
  std::vector<std::string> browser;
  for (const auto& [key, value] : s["browser"].items()) browser.push_back(key);
  EXPECT_EQ(browser, (std::vector<std::string>{"game_url", "game_url_filter", "custom_executable_path", "start_maximized",
                                               "window_width", "window_height", "close_on_exit", "custom_key"}));
  EXPECT_EQ(s["browser"]["window_width"], 1280);
}

TEST_F(SettingsWindowTest, ADamagedSettingsFileOpensOnDefaultsAndIsKeptAsideBySave) {
  write_text(paths_.settings_file, R"({"browser": {"window_width": 1280)");
  SettingsWindow w = open_settings_window(paths_, true);
  EXPECT_EQ(w.values.at({"browser", "window_width"}), SettingValue(std::string("1920")));
  save_settings(w);
  EXPECT_EQ(w.status_colour, settings_status::kGreen) << w.status;
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(paths_.settings_file.parent_path())) {
    if (entry.path().filename().string().starts_with("settings.json.bad-")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_text(kept[0]), R"({"browser": {"window_width": 1280)");
  EXPECT_EQ(saved_settings()["browser"]["window_width"], 1920);
}

TEST_F(SettingsWindowTest, TheQuestionComesOnlyAfterAFileChangedAndAgainAfterNo) {
  write_accounts(R"({"accounts": [{"name": "A", "cdp_port": 9222}]})");
  SettingsWindow w = open_settings_window(paths_, true);
  save_settings(w);
  ASSERT_EQ(w.status_colour, settings_status::kGreen) << w.status;
  save_settings(w);
  EXPECT_TRUE(boxes_.boxes().empty()) << "our own saves are no change";

  touch_later(paths_.settings_file);
  const std::string accounts = read_text(paths_.accounts_file);
  const std::string settings = read_text(paths_.settings_file);
  save_settings(w);
  save_settings(w);
  const auto asked = boxes_.boxes();
  ASSERT_EQ(asked.size(), 2u) << "No keeps the old stamps: the next Save asks again";
  for (const auto& box : asked) {
    EXPECT_TRUE(box.question);
    EXPECT_EQ(box.caption, "Settings");
    EXPECT_EQ(box.text,
              "Another Quelvane Tools app saved the settings while this window was open.\n\nSave anyway? Your values "
              "here replace the ones it saved.");
  }
  EXPECT_EQ(w.status, "Not saved. Close and open Settings again to see the other app's changes.");
  EXPECT_EQ(w.status_colour, settings_status::kGrey);
  EXPECT_EQ(read_text(paths_.accounts_file), accounts);
  EXPECT_EQ(read_text(paths_.settings_file), settings);

  boxes_.answer_questions({true});
  save_settings(w);
  EXPECT_EQ(w.status_colour, settings_status::kGreen) << w.status;
  save_settings(w);
  EXPECT_EQ(boxes_.boxes().size(), 3u) << "Yes saved and took the stamps again";

  // An accounts file that appeared since the opening is a change too.
  fs::remove(paths_.accounts_file);
  SettingsWindow fresh = open_settings_window(paths_, true);
  write_accounts(R"({"accounts": []})");
  save_settings(fresh);
  EXPECT_EQ(boxes_.boxes().size(), 4u);
}

TEST_F(SettingsWindowTest, WriteFailuresAreShownAndAFailedSettingsWriteIsAChangeNextTime) {
  // A folder where the accounts file must go: nothing is written.
  fs::create_directories(paths_.accounts_file);
  SettingsWindow w = open_settings_window(paths_, true);
  save_settings(w);
  EXPECT_TRUE(w.status.starts_with("Could not save: ")) << w.status;
  EXPECT_GT(w.status.size(), std::string("Could not save: ").size());
  EXPECT_EQ(w.status_colour, (Rgba{248, 81, 73}));
  EXPECT_FALSE(fs::exists(paths_.settings_file));
  fs::remove(paths_.accounts_file);

  // A folder where the settings file must go: the accounts are written, the
  // stamps stay, so the next Save sees the accounts file changed.
  fs::create_directories(paths_.settings_file);
  SettingsWindow v = open_settings_window(paths_, true);
  v.rows[0].account.name = "A";
  save_settings(v);
  EXPECT_TRUE(v.status.starts_with("Could not save: ")) << v.status;
  EXPECT_EQ(v.status_colour, settings_status::kRed);
  ASSERT_EQ(saved_accounts().size(), 1u);
  EXPECT_TRUE(boxes_.boxes().empty());
  save_settings(v);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(v.status, settings_status::kNotSaved);
}

TEST_F(SettingsWindowTest, GridRefusalsAreShownInRedAndWriteNothing) {
  const struct {
    const char* name;
    void (*edit)(AccountGrid&);
    const char* status;
  } cases[] = {
      {"port not a number", [](AccountGrid& g) { g[0].account.port = "abc"; }, "Row 1: the port must be a number."},
      {"port 0", [](AccountGrid& g) { g[0].account.port = "0"; }, "Row 1: the port must be a number."},
      {"port taken",
       [](AccountGrid& g) {
         g[1].account.name = "B";
         g[1].account.port = "9222";
       },
       "Row 2: port 9222 is already in use. Each window needs its own."},
      // Row 1 typed "Account 2"; row 2, active and unnamed, is saved under
      // the same name.
      {"one name twice",
       [](AccountGrid& g) {
         g[0].account.name = "Account 2";
         g[1].account.enabled = true;
       },
       "Row 2: the name 'Account 2' is already in use. Each account needs its own."},
  };
  write_accounts(R"({"accounts": [{"name": "A", "cdp_port": 9222}]})");
  const std::string before = read_text(paths_.accounts_file);
  for (const auto& c : cases) {
    SettingsWindow w = open_settings_window(paths_, true);
    c.edit(w.rows);
    save_settings(w);
    EXPECT_EQ(w.status, c.status) << c.name;
    EXPECT_EQ(w.status_colour, settings_status::kRed) << c.name;
    EXPECT_EQ(read_text(paths_.accounts_file), before) << c.name;
    EXPECT_FALSE(fs::exists(paths_.settings_file)) << c.name;
  }
}

TEST_F(SettingsWindowTest, AccountsOpenAsTheStoreRunsThemAndKeepTheirKeys) {
  write_accounts(R"({"accounts": [
    {"name": "A", "login": "a@x", "password": " p ", "cdp_port": 0, "profile_dir": "/p/a", "team": "red"},
    {"name": "B", "enabled": 1, "cdp_port": "9300", "publisher": true, "post_method": "socket"},
    {"name": "C", "enabled": false},
    "not an account",
    {"name": "E"}
  ]})");
  SettingsWindow w = open_settings_window(paths_, true);
  const auto& rows = w.rows;
  // No "enabled", or a true value of another type: on, as the store runs it.
  EXPECT_TRUE(rows[0].account.enabled);
  EXPECT_TRUE(rows[1].account.enabled);
  EXPECT_FALSE(rows[2].account.enabled);
  EXPECT_FALSE(rows[3].account.enabled) << "a row without an account";
  EXPECT_EQ(rows[0].account.port, "9222");
  EXPECT_EQ(rows[1].account.port, "9300");
  EXPECT_EQ(rows[3].account.port, "9225");
  EXPECT_TRUE(rows[1].posting);
  EXPECT_EQ(rows[1].method, PostMethod::WebSocket);

  save_settings(w);
  const auto saved = saved_accounts();
  ASSERT_EQ(saved.size(), 3u) << "the fifth account is not kept";
  EXPECT_EQ(saved[0].dump(),
            R"({"name":"A","login":"a@x","password":" p ","cdp_port":9222,"profile_dir":"/p/a","team":"red",)"
            R"("enabled":true,"publisher":false,"post_method":"screen"})");
  EXPECT_EQ(saved[1]["enabled"], true);
  EXPECT_EQ(enabled_account_names(saved), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(publisher_account_names(saved), (std::vector<std::string>{"B"}));
}

TEST_F(SettingsWindowTest, ARenamedWebSocketAccountKeepsPostingThroughTheSocket) {
  write_accounts(R"({"accounts": [
    {"name": "A", "cdp_port": 9222},
    {"name": "B", "cdp_port": 9223, "publisher": true, "post_method": "socket"}
  ]})");
  SettingsWindow w = open_settings_window(paths_, true);
  w.rows[1].account.name = "Scout";
  save_settings(w);
  const auto saved = saved_accounts();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(publisher_account_names(saved), (std::vector<std::string>{"Scout"}));
  EXPECT_EQ(post_methods_by_name(saved), (std::map<std::string, PostMethod>{{"A", PostMethod::Screen},
                                                                             {"Scout", PostMethod::WebSocket}}));
}

TEST(AccountReaders, ReadTheirMembersAsTheWindowNeedsThem) {
  const std::vector<Json> accounts = {
      Json::parse(R"({"name": "A", "enabled": true, "publisher": true, "post_method": "socket"})"),
      Json::parse(R"({"name": 7, "enabled": true, "publisher": true})"),
      Json::parse(R"({"name": "C", "enabled": 1, "publisher": 1, "post_method": "Socket"})"),
      Json::parse(R"({"name": "A", "post_method": "screen"})"),
      Json::parse(R"({"enabled": true, "publisher": true})"),
  };
  EXPECT_EQ(enabled_account_names(accounts), (std::vector<std::string>{"A"}));
  EXPECT_EQ(publisher_account_names(accounts), (std::vector<std::string>{"A", "7"}));
  EXPECT_EQ(post_methods_by_name(accounts),
            (std::map<std::string, PostMethod>{{"A", PostMethod::Screen}, {"7", PostMethod::Screen}, {"C", PostMethod::Screen}}));
  EXPECT_EQ(account_name(accounts[1]), std::nullopt);
  std::vector<std::string> names{"A", "B", "A"};
  remove_name(names, "A");
  EXPECT_EQ(names, (std::vector<std::string>{"B"}));
  EXPECT_EQ(settings_value_text(Json()), "");
  EXPECT_EQ(settings_value_text(Json(2.5)), "2.5");
}

}  // namespace
}  // namespace qv::ui
