#include "search/post_history.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;

constexpr double kNow = 1'734'700'000.25;

class PostHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "logs" / "publicadas.json";
  }

  void write(const std::string& text) {
    fs::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<fs::path> damaged_copies() const {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(path_.parent_path())) {
      if (entry.path().filename().string().starts_with("publicadas.json.bad-")) copies.push_back(entry.path());
    }
    return copies;
  }

  FakeClock clock_;
  qv::testing::TempDir dir_;
  fs::path path_;
};

TEST_F(PostHistoryTest, GateVerdicts) {
  struct Case {
    const char* name;
    std::uint64_t marches;
    std::int64_t limit;
    std::optional<double> posted_ago_s;
    bool allowed;
    const char* text;
  };
  const Case kCases[] = {
      {"never posted, nobody en route", 0, 3, std::nullopt, true, "nobody en route"},
      {"marches equal to the limit pass", 3, 3, std::nullopt, true, "3 march(es)"},
      {"one march over the limit", 4, 3, std::nullopt, false, "4 marches (limit 3)"},
      {"a limit below 0 refuses every house", 0, -1, std::nullopt, false, "0 marches (limit -1)"},
      {"posted 14 minutes ago waits a minute", 1, 3, 14 * 60.0, false, "posted recently (wait 1 min)"},
      {"posted 15 minutes ago may go again", 1, 3, 15 * 60.0, true, "1 march(es)"},
      {"the march limit is asked before the history", 5, 3, 60.0, false, "5 marches (limit 3)"},
  };
  for (const auto& c : kCases) {
    PostHistory history(path_, clock_);
    if (c.posted_ago_s) history.record(57, 210, 388, kNow - *c.posted_ago_s);
    const PostGate gate = post_gate(57, 210, 388, c.marches, c.limit, history, kNow);
    EXPECT_EQ(gate.allowed, c.allowed) << c.name;
    EXPECT_EQ(gate.text, c.text) << c.name;
    EXPECT_EQ(gate.marches, c.marches) << c.name;
  }
}

TEST_F(PostHistoryTest, RemainingWaitCountsFromTheLastPost) {
  PostHistory history(path_, clock_);
  history.record(1, -2, 3, kNow - 840.0);
  EXPECT_DOUBLE_EQ(history.remaining_wait(1, -2, 3, kNow), 60.0);
  EXPECT_DOUBLE_EQ(history.remaining_wait(1, 2, 3, kNow), 0.0) << "another house";
  EXPECT_DOUBLE_EQ(history.remaining_wait(1, -2, 3, kNow + 3600.0), 0.0);
  // Without a time the clock's is used.
  history.record(4, 5, 6);
  EXPECT_DOUBLE_EQ(history.remaining_wait(4, 5, 6), 900.0);
  EXPECT_EQ(history.entries().begin().key(), "1:-2:3");
}

TEST_F(PostHistoryTest, RecordWritesTheFileAndLoadReadsItBack) {
  {
    PostHistory history(path_, clock_);
    history.record(57, 210, 388, kNow);
    history.record(9, 1, 1, kNow + 1);
    history.record(57, 210, 388, kNow + 2);  // An existing entry keeps its place.
  }
  EXPECT_EQ(read(), "{\n  \"57:210:388\": 1734700002.25,\n  \"9:1:1\": 1734700001.25\n}");
  auto loaded = load_post_history(path_, clock_);
  EXPECT_DOUBLE_EQ(loaded->remaining_wait(57, 210, 388, kNow + 2), 900.0);
  EXPECT_TRUE(damaged_copies().empty());
}

TEST_F(PostHistoryTest, EntriesThatAreNotNumbersCountAsNoPost) {
  write(R"({"1:1:1": "yesterday", "2:2:2": null, "3:3:3": 1734700000})");
  auto history = load_post_history(path_, clock_);
  EXPECT_DOUBLE_EQ(history->remaining_wait(1, 1, 1, kNow), 0.0);
  EXPECT_DOUBLE_EQ(history->remaining_wait(2, 2, 2, kNow), 0.0);
  EXPECT_GT(history->remaining_wait(3, 3, 3, kNow), 899.0) << "an integer time counts";
  history->record(4, 4, 4, kNow);
  EXPECT_EQ(history->entries()["1:1:1"], "yesterday") << "other values stay untouched";
}

TEST_F(PostHistoryTest, DamagedFileStartsEmptyAndIsKeptBeforeTheFirstWrite) {
  const std::string kDamaged[] = {
      "[1, 2, 3]",
      "{\"1:1:1\": 5} trailing",
      "\xEF\xBB\xBF{\"1:1:1\": 1734700000}",
      "{\"1:1:1\": 17",
  };
  for (const auto& text : kDamaged) {
    write(text);
    for (const auto& copy : damaged_copies()) fs::remove(copy);
    auto history = load_post_history(path_, clock_);
    EXPECT_DOUBLE_EQ(history->remaining_wait(1, 1, 1, kNow), 0.0) << text;
    EXPECT_EQ(read(), text) << "loading writes nothing";
    history->record(8, 8, 8, kNow);
    EXPECT_EQ(read(), "{\n  \"8:8:8\": 1734700000.25\n}") << text;
    const auto copies = damaged_copies();
    ASSERT_EQ(copies.size(), 1u) << text;
    std::ifstream in(copies[0], std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), text);
    history->record(9, 9, 9, kNow);
    EXPECT_EQ(damaged_copies().size(), 1u) << "kept once";
  }
}

TEST_F(PostHistoryTest, ForgetMovesTheLastEntryIntoTheGap) {
  PostHistory history(path_, clock_);
  history.forget(1, 1, 1);
  EXPECT_FALSE(fs::exists(path_)) << "forgetting a house that is not there writes nothing";
  history.record(1, 1, 1, 1.0);
  history.record(2, 2, 2, 2.0);
  history.record(3, 3, 3, 3.0);
  history.record(4, 4, 4, 4.0);
  history.forget(2, 2, 2);
  std::vector<std::string> keys;
  const auto entries = history.entries();
  for (auto it = entries.begin(); it != entries.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"1:1:1", "4:4:4", "3:3:3"}));
  history.forget(3, 3, 3);
  EXPECT_EQ(read(), "{\n  \"1:1:1\": 1.0,\n  \"4:4:4\": 4.0\n}");
}

TEST_F(PostHistoryTest, ClearWritesAnEmptyObjectEvenWhenEmpty) {
  PostHistory history(path_, clock_);
  history.clear();
  EXPECT_EQ(read(), "{}");
  history.record(1, 1, 1, kNow);
  history.clear();
  EXPECT_EQ(read(), "{}");
  EXPECT_DOUBLE_EQ(history.remaining_wait(1, 1, 1, kNow), 0.0);
}

// Writes that fail for root too: a parent that is a file, a target that
// is a folder. The history in memory is what counts; the next change
// tries again.
TEST_F(PostHistoryTest, UnwritableFolderKeepsTheHistoryInMemory) {
  write("");
  const fs::path under_a_file = path_ / "publicadas.json";
  const fs::path a_folder = path_.parent_path() / "folder.json";
  fs::create_directory(a_folder);
  for (const fs::path& target : {under_a_file, a_folder}) {
    PostHistory history(target, clock_);
    history.record(1, 1, 1, kNow);
    EXPECT_DOUBLE_EQ(history.remaining_wait(1, 1, 1, kNow), 900.0) << target;
    history.record(2, 2, 2, kNow);
    EXPECT_EQ(history.entries().size(), 2u) << target;
  }
  EXPECT_TRUE(fs::is_regular_file(path_));
  EXPECT_EQ(read(), "");
  EXPECT_TRUE(fs::is_directory(a_folder));
  EXPECT_TRUE(fs::is_empty(a_folder));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path_.parent_path())) ++entries;
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

}  // namespace
}  // namespace qv::muster
