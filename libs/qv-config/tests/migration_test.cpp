#include "qv/config/migration.hpp"

#include <gtest/gtest.h>

#include "qv/config/json_files.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::config {
namespace {

namespace fs = std::filesystem;
using qv::testing::TempDir;

class Migration : public ::testing::Test {
 protected:
  void put(const std::string& app, const std::string& file, const std::string& text) {
    ASSERT_TRUE(qv::platform::write_file_atomic(paths_.modules_dir / app / "config" / file, text));
  }
  Json accounts() const { return read_json_object(paths_.accounts_file); }
  Json settings() const { return read_json_object(paths_.settings_file); }

  TempDir dir_;
  ConfigPaths paths_ = config_paths(dir_.path());
};

TEST_F(Migration, AccountsComeFromTheFirstOlderFileThatHasAny) {
  put("muster", "accounts.json", R"({"accounts": []})");
  put("rollcall", "accounts.json", R"({"accounts": [{"name": "R", "odd": 1}]})");
  put("warden", "accounts.json", R"({"accounts": [{"name": "W"}]})");
  ASSERT_TRUE(migrate_legacy_config(paths_));
  EXPECT_EQ(dump_compact(accounts()), R"({"accounts":[{"name":"R","odd":1}]})");
}

// An older file nested too deep for a safe copy counts as unreadable: the
// migration takes nothing from it (and does not overflow the stack at every
// start).
TEST_F(Migration, OlderFilesNestedTooDeepAreSkipped) {
  constexpr int kLevels = 200000;
  const std::string deep = std::string(kLevels, '[') + std::string(kLevels, ']');
  put("muster", "accounts.json", "{\"accounts\": " + deep + "}");
  put("rollcall", "accounts.json", R"({"accounts": [{"name": "R"}]})");
  put("rollcall", "config.json", "{\"browser\": {\"x\": " + deep + "}}");
  put("warden", "config.json", R"({"browser": {"window_width": 1280}})");
  ASSERT_TRUE(migrate_legacy_config(paths_));
  EXPECT_EQ(dump_compact(accounts()), R"({"accounts":[{"name":"R"}]})");
  EXPECT_EQ(dump_compact(settings()), R"({"browser":{"window_width":1280}})");
}

TEST_F(Migration, SettingsSectionsComeFromTheFirstAppThatHasThem) {
  put("rollcall", "config.json", R"({"browser": {"w": 1}, "login": 7, "alert": {"beeps": 2}})");
  put("warden", "config.json", R"({"browser": {"w": 2}, "login": {"enabled": false}, "scan": {"parallel": 3}})");
  put("muster", "config.json", R"({"logging": {"gravar_captura": 0}})");
  ASSERT_TRUE(migrate_legacy_config(paths_));
  EXPECT_EQ(dump_compact(settings()),
            R"({"browser":{"w":1},"alert":{"beeps":2},"login":{"enabled":false},"search":{"parallel":3},)"
            R"("muster":{"record_traffic":false}})");
  EXPECT_FALSE(fs::exists(paths_.accounts_file));  // nothing to migrate there
}

TEST_F(Migration, NullRecordingSwitchAndEmptyOlderFilesCreateNothing) {
  put("muster", "config.json", R"({"logging": {"gravar_captura": null}})");
  put("muster", "accounts.json", R"({"accounts": {}})");
  ASSERT_TRUE(migrate_legacy_config(paths_));
  EXPECT_FALSE(fs::exists(paths_.settings_file));
  EXPECT_FALSE(fs::exists(paths_.accounts_file));
}

TEST_F(Migration, ExistingSharedFilesAreLeftAloneEvenWhenDamaged) {
  ASSERT_TRUE(qv::platform::write_file_atomic(paths_.settings_file, "{oops"));
  ASSERT_TRUE(qv::platform::write_file_atomic(paths_.accounts_file, ""));
  put("rollcall", "config.json", R"({"browser": {"w": 1}})");
  put("rollcall", "accounts.json", R"({"accounts": [{"name": "R"}]})");
  ASSERT_TRUE(migrate_legacy_config(paths_));
  EXPECT_EQ(*qv::platform::read_file(paths_.settings_file), "{oops");
  EXPECT_EQ(*qv::platform::read_file(paths_.accounts_file), "");
}

TEST_F(Migration, FailedAccountsWriteEndsTheMigration) {
  // "config" is a file, so neither shared file can be written.
  ASSERT_TRUE(qv::platform::write_file_atomic(dir_ / "config", "x"));
  put("muster", "accounts.json", R"({"accounts": [{"name": "A"}]})");
  put("rollcall", "config.json", R"({"browser": {"w": 1}})");
  EXPECT_FALSE(migrate_legacy_config(paths_));
}

}  // namespace
}  // namespace qv::config
