#include "search/blocked_realms.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qv::muster {
namespace {

namespace fs = std::filesystem;

class BlockedRealmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("qv-blocked-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "config");
    path_ = dir_ / kBlockedRealmsFile;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<fs::path> damaged_copies() const {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
      if (entry.path().filename().string().starts_with("reinos_bloqueados.json.bad-")) {
        copies.push_back(entry.path());
      }
    }
    return copies;
  }

  fs::path dir_;
  fs::path path_;
};

struct LoadCase {
  const char* name;
  const char* text;  // nullptr: no file at all
  std::vector<std::int64_t> realms;
};

TEST_F(BlockedRealmsTest, LoadKeepsOnlyRealmNumbers) {
  const LoadCase cases[] = {
      {"mixed entries", R"({"reinos": [5, " 7 ", " 9 ", "+11", "-3", 2.5, "x", true, null, [1], {"a": 1}]})",
       {-3, 5, 7, 9, 11}},
      {"duplicates collapse, order ascends", R"({"reinos": [40, 12, 311, 12]})", {12, 40, 311}},
      {"outside the signed 64-bit range",
       R"({"reinos": [9223372036854775808, "99999999999999999999", -9223372036854775809, "1 2", "", "+", 9223372036854775807, "-9223372036854775808"]})",
       {INT64_MIN, INT64_MAX}},
      {"missing file", nullptr, {}},
      {"not JSON", "{\"reinos\": [1, 2,", {}},
      {"no reinos key", R"({"other": [1]})", {}},
      {"reinos not an array", R"({"reinos": 4})", {}},
      {"top level not an object", "[1, 2]", {}},
      {"byte-order mark", "\xEF\xBB\xBF{\"reinos\": [1]}", {}},
  };
  for (const auto& c : cases) {
    fs::remove(path_);
    if (c.text != nullptr) write(c.text);
    const auto list = load_blocked_realms(path_);
    EXPECT_EQ(list->sorted(), c.realms) << c.name;
    if (c.text != nullptr) {
      EXPECT_EQ(read(), c.text) << c.name << ": loading must not write";
    }
  }
}

TEST_F(BlockedRealmsTest, ContainsAnswersForTheLoadedSet) {
  write(R"({"reinos": [12, 40]})");
  const auto list = load_blocked_realms(path_);
  EXPECT_TRUE(list->contains(12));
  EXPECT_TRUE(list->contains(40));
  EXPECT_FALSE(list->contains(13));
}

TEST_F(BlockedRealmsTest, ReplaceWritesOnlyRealChanges) {
  const std::string original = R"({"reinos": [1, 2, 3], "note": "kept until a change"})";
  write(original);
  const auto list = load_blocked_realms(path_);

  EXPECT_FALSE(list->replace({3, 1, 3, 2}));
  EXPECT_EQ(read(), original);

  EXPECT_TRUE(list->replace({311, 12, 40, 12}));
  EXPECT_EQ(list->sorted(), (std::vector<std::int64_t>{12, 40, 311}));
  // Two-space indentation, ascending, other keys gone.
  EXPECT_EQ(read(), "{\n  \"reinos\": [\n    12,\n    40,\n    311\n  ]\n}");

  EXPECT_TRUE(list->replace({}));
  EXPECT_EQ(read(), "{\n  \"reinos\": []\n}");
  EXPECT_TRUE(load_blocked_realms(path_)->sorted().empty());
  EXPECT_TRUE(damaged_copies().empty());
}

TEST_F(BlockedRealmsTest, ReplaceCreatesTheFolder) {
  const auto nested = dir_ / "fresh" / "config" / "reinos_bloqueados.json";
  const auto list = load_blocked_realms(nested);
  EXPECT_TRUE(list->replace({7}));
  EXPECT_EQ(load_blocked_realms(nested)->sorted(), (std::vector<std::int64_t>{7}));
}

// A file the user broke by hand (one stray comma) must survive the first
// change made in the program, as a copy beside it.
TEST_F(BlockedRealmsTest, DamagedFileIsCopiedAsideBeforeTheFirstWrite) {
  const std::string damaged = R"({"reinos": [1, 2, 3,]})";
  write(damaged);
  const auto list = load_blocked_realms(path_);
  EXPECT_TRUE(list->sorted().empty());

  EXPECT_TRUE(list->replace({5}));
  const auto copies = damaged_copies();
  ASSERT_EQ(copies.size(), 1u);
  std::ifstream in(copies[0], std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
  EXPECT_EQ(load_blocked_realms(path_)->sorted(), (std::vector<std::int64_t>{5}));

  // Only once: the file is sound from now on.
  EXPECT_TRUE(list->replace({6}));
  EXPECT_EQ(damaged_copies().size(), 1u);
}

}  // namespace
}  // namespace qv::muster
