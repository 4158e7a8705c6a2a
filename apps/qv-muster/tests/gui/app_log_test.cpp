#include "app/app_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "qv/testing/environment.hpp"
#include "qv/testing/owner_only.hpp"
#include "qv/base/fake_clock.hpp"

namespace qv::muster {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2026-01-02 03:04:05 UTC.
const auto kStart = std::chrono::system_clock::from_time_t(1767323045);

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class AppLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::testing::set_env("TZ", "UTC");
#ifdef _WIN32
    ::_tzset();
#else
    ::tzset();
#endif
    dir_ = fs::temp_directory_path() /
           ("qv-app-log-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "logs");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  FakeClock clock_{kStart};
};

TEST_F(AppLogTest, WritesDatedFileLinesAndTimedMemoryLines) {
  AppLog log(dir_ / "logs" / "mustergate.log", clock_);
  log.log("12 known realms in config/realms.json");
  clock_.advance(61s);
  log.log("first line\nsecond line");  // one line, the break escaped
  EXPECT_EQ(read(dir_ / "logs" / "mustergate.log"),
            "[2026-01-02 03:04:05] 12 known realms in config/realms.json\n"
            "[2026-01-02 03:05:06] first line\\nsecond line\n");
  // The log tells what the accounts did: nobody else reads it.
  EXPECT_TRUE(qv::testing::only_owner_can_reach(dir_ / "logs" / "mustergate.log")) << dir_ / "logs" / "mustergate.log";
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "[03:04:05] 12 known realms in config/realms.json");
  EXPECT_EQ(log.lines()[1], "[03:05:06] first line\\nsecond line");
}

// Text from the game page cannot write lines that look like the
// program's own: every control character is escaped, the rest is kept.
TEST_F(AppLogTest, OneMessageIsOneLine) {
  const struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"ok\n[2026-01-02 03:04:05] Connected", "ok\\n[2026-01-02 03:04:05] Connected"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("nul\0esc\x1b[2Jdel\x7f", 15), "nul\\x00esc\\x1b[2Jdel\\x7f"},
      {"next line \xc2\x85 separator \xe2\x80\xa8 paragraph \xe2\x80\xa9",
       "next line \\u0085 separator \\u2028 paragraph \\u2029"},
      {"K12 X:1 Y:2 — Mercenária, \\n stays, \xff kept", "K12 X:1 Y:2 — Mercenária, \\n stays, \xff kept"},
  };
  AppLog log(dir_ / "logs" / "mustergate.log", clock_);
  std::string expected_file;
  for (const auto& c : cases) {
    EXPECT_EQ(one_line(c.message), c.line);
    log.log(c.message);
    expected_file += "[2026-01-02 03:04:05] " + c.line + "\n";
  }
  EXPECT_EQ(read(dir_ / "logs" / "mustergate.log"), expected_file);
  EXPECT_EQ(log.lines().back(), "[03:04:05] " + std::string(std::rbegin(cases)->line));
}

TEST_F(AppLogTest, KeepsTheLatest2000LinesInMemoryAndEveryLineOnDisk) {
  AppLog log(dir_ / "logs" / "mustergate.log", clock_);
  for (int i = 1; i <= 2001; ++i) log.log("line " + std::to_string(i));
  ASSERT_EQ(log.lines().size(), AppLog::kMaxLines);
  EXPECT_EQ(log.lines().front(), "[03:04:05] line 2");
  EXPECT_EQ(log.lines().back(), "[03:04:05] line 2001");
  const std::string file = read(dir_ / "logs" / "mustergate.log");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2001);
}

TEST_F(AppLogTest, AppendsToAnExistingFile) {
  std::ofstream(dir_ / "logs" / "mustergate.log", std::ios::binary) << "[2025-12-31 23:59:59] before\n";
  AppLog log(dir_ / "logs" / "mustergate.log", clock_);
  log.log("after");
  EXPECT_EQ(read(dir_ / "logs" / "mustergate.log"), "[2025-12-31 23:59:59] before\n[2026-01-02 03:04:05] after\n");
}

TEST_F(AppLogTest, WithoutTheLogsFolderOnlyTheMemoryLineIsAdded) {
  fs::remove_all(dir_ / "logs");
  AppLog log(dir_ / "logs" / "mustergate.log", clock_);
  log.log("Open Quelvane in Chrome, click Connect, then Search.");
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "logs"));
}

}  // namespace
}  // namespace qv::muster
