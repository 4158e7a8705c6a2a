#include "qv/config/json_files.hpp"

#include <string>

#include <gtest/gtest.h>

#include "qv/platform/files.hpp"
#include "qv/testing/owner_only.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::config {
namespace {

namespace fs = std::filesystem;
using qv::platform::read_file;
using qv::testing::TempDir;

std::vector<fs::path> damaged_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().find(".bad-") != std::string::npos) out.push_back(e.path());
  }
  return out;
}

TEST(ReadJsonObject, AnythingButAnObjectReadsAsEmpty) {
  TempDir dir;
  const std::pair<const char*, std::string> cases[] = {
      {"array", "[1, 2]"},
      {"number", "5"},
      {"invalid", "{\"a\": 1,}"},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}"},
      {"not UTF-8", "{\"a\": \"\xff\"}"},
      {"trailing text", "{\"a\": 1} x"},
      {"empty", ""},
  };
  for (const auto& [name, text] : cases) {
    const auto path = dir / "f.json";
    ASSERT_TRUE(qv::platform::write_file_atomic(path, text));
    EXPECT_EQ(read_json_object(path), Json::object()) << name;
  }
  EXPECT_EQ(read_json_object(dir / "missing.json"), Json::object());

  ASSERT_TRUE(qv::platform::write_file_atomic(dir / "ok.json", " {\"z\": 1, \"a\": {\"y\": 2}}\n"));
  EXPECT_EQ(dump_compact(read_json_object(dir / "ok.json")), "{\"z\":1,\"a\":{\"y\":2}}");
}

TEST(WriteJsonAtomic, TwoSpaceFormWithoutFinalLineBreak) {
  TempDir dir;
  const auto path = dir / "sub" / "settings.json";
  ASSERT_TRUE(write_json_atomic(path, Json::object()));
  EXPECT_EQ(*read_file(path), "{}");

  Json object = Json::object();
  object["wait"] = 45.0;
  object["n"] = 3;
  object["list"] = Json::array({1, "é"});
  object["empty"] = Json::array();
  object["inner"] = Json::object();
  ASSERT_TRUE(write_json_atomic(path, object));
  EXPECT_EQ(*read_file(path),
            "{\n  \"wait\": 45.0,\n  \"n\": 3,\n  \"list\": [\n    1,\n    \"é\"\n  ],\n  \"empty\": [],\n"
            "  \"inner\": {}\n}");
  EXPECT_TRUE(qv::testing::only_owner_can_reach(path));  // configuration files may hold passwords
}

// One trailing comma must not cost the user four accounts: the file reads
// as empty, and the first write keeps a copy of what was there.
TEST(WriteJsonAtomic, DamagedFileIsKeptAsideBeforeTheFirstWrite) {
  TempDir dir;
  const auto path = dir / "accounts.json";
  const std::string damaged = "{\"accounts\": [{\"name\": \"A\", \"password\": \"p\"},]}";
  ASSERT_TRUE(qv::platform::write_file_atomic(path, damaged, {.mode = 0600}));
  EXPECT_EQ(read_json_object(path), Json::object());

  ASSERT_TRUE(write_json_atomic(path, Json{{"accounts", Json::array()}}));
  auto copies = damaged_copies(dir.path());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].filename().string().rfind("accounts.json.bad-", 0), 0u);
  EXPECT_EQ(*read_file(copies[0]), damaged);
  EXPECT_TRUE(qv::testing::only_owner_can_reach(copies[0]));

  // A settings file that parses but is no object is damaged the same way.
  for (const char* text : {"[1, 2]", "5", "\"browser\""}) {
    TempDir other;
    ASSERT_TRUE(qv::platform::write_file_atomic(other / "settings.json", text));
    ASSERT_TRUE(write_json_atomic(other / "settings.json", Json::object()));
    const auto kept = damaged_copies(other.path());
    ASSERT_EQ(kept.size(), 1u) << text;
    EXPECT_EQ(*read_file(kept[0]), text);
  }

  // A sound file and an empty one are written over without a copy.
  ASSERT_TRUE(write_json_atomic(path, Json{{"accounts", Json::array({1})}}));
  ASSERT_TRUE(qv::platform::write_file_atomic(dir / "empty.json", ""));
  ASSERT_TRUE(write_json_atomic(dir / "empty.json", Json::object()));
  EXPECT_EQ(damaged_copies(dir.path()).size(), 1u);
}

// Nesting deep enough to overflow the stack of every recursive copy or
// write of the value, wrapped in an object.
std::string deeply_nested(const std::string& key) {
  constexpr int kLevels = 200000;
  return "{\"" + key + "\": " + std::string(kLevels, '[') + std::string(kLevels, ']') + "}";
}

// A file too deep to handle safely reads as empty and is kept aside like a
// damaged one; a file within the bound still reads.
TEST(JsonNesting, TooDeepAFileReadsAsEmptyAndIsKeptAside) {
  TempDir dir;
  const auto path = dir / "settings.json";
  ASSERT_TRUE(qv::platform::write_file_atomic(path, deeply_nested("browser")));
  EXPECT_EQ(read_json_object(path), Json::object());
  EXPECT_FALSE(parse_json_file_text(deeply_nested("browser")));
  ASSERT_TRUE(write_json_atomic(path, Json{{"browser", Json::object()}}));
  EXPECT_EQ(damaged_copies(dir.path()).size(), 1u);

  // The bound counts containers: the top-level object and 127 arrays fit.
  const int inner = kMaxJsonDepth - 1;
  const std::string within = "{\"a\": " + std::string(inner, '[') + std::string(inner, ']') + "}";
  const std::string beyond = "{\"a\": " + std::string(inner + 1, '[') + std::string(inner + 1, ']') + "}";
  EXPECT_TRUE(parse_json_file_text(within));
  EXPECT_FALSE(parse_json_file_text(beyond));
}

TEST(WriteJsonAtomic, FailedWriteReportsAndKeepsTheTarget) {
  TempDir dir;
  // The parent "folder" is a file: creating it fails.
  ASSERT_TRUE(qv::platform::write_file_atomic(dir / "config", "x"));
  auto r = write_json_atomic(dir / "config" / "settings.json", Json::object());
  EXPECT_FALSE(r);
  EXPECT_EQ(*read_file(dir / "config"), "x");
}

TEST(ReadAppConfig, ReadsTheApplicationsOwnFile) {
  TempDir dir;
  ASSERT_TRUE(qv::platform::write_file_atomic(dir / "warden" / "config" / "config.json", "{\"scan\": {}}"));
  EXPECT_TRUE(read_app_config(dir.path(), "warden", "config.json").contains("scan"));
}

}  // namespace
}  // namespace qv::config
