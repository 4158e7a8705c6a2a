// The once-a-second settings check with its deferral, the file stamps, the
// account match that keeps a window and the line a reload logs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/settings_reload.hpp"

namespace qv::muster {
namespace {
namespace fs = std::filesystem;
using Step = SettingsWatch::Step;
using namespace std::chrono_literals;

SettingsStamps stamps(int accounts, int settings) {
  const auto at = [](int n) { return n ? FileStamp{fs::file_time_type(std::chrono::seconds(n))} : FileStamp{}; };
  return {at(accounts), at(settings)};
}

TEST(SettingsReloadTest, ChecksOncePerSecondAnnounceOnceWhileBusyAndReloadAfter) {
  const Clock::TimePoint t0{};
  SettingsWatch watch(stamps(1, 1), t0);
  SettingsStamps now = stamps(1, 1);
  int asked = 0;
  const auto current = [&] {
    ++asked;
    return now;
  };
  // Each step: time since start, the files' stamps, busy, expected step.
  const struct {
    std::chrono::milliseconds at;
    SettingsStamps files;
    bool busy;
    Step step;
  } steps[] = {
      {999ms, stamps(1, 2), false, Step::None},   // too early: the files are not even looked at
      {1000ms, stamps(1, 1), false, Step::None},  // unchanged
      {2000ms, stamps(1, 2), true, Step::Announce},
      {2500ms, stamps(1, 2), true, Step::None},   // within the second
      {3000ms, stamps(1, 2), true, Step::Wait},   // announced once only
      {4000ms, stamps(1, 2), true, Step::Wait},
      {5000ms, stamps(1, 2), false, Step::Reload},
  };
  for (const auto& s : steps) {
    now = s.files;
    EXPECT_EQ(watch.check(t0 + s.at, current, s.busy), s.step) << s.at.count() << " ms";
  }
  EXPECT_EQ(asked, 5);
  watch.loaded(stamps(1, 2));
  EXPECT_EQ(watch.check(t0 + 6000ms, current, false), Step::None);
  // A later change while busy is announced again; a deleted file is a change.
  now = stamps(1, 0);
  EXPECT_EQ(watch.check(t0 + 7000ms, current, true), Step::Announce);
}

TEST(SettingsReloadTest, StampsTellMissingFilesAndWrites) {
  const fs::path dir = fs::temp_directory_path() / ("qv-stamps-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const config::ConfigPaths paths{dir, dir / "accounts.json", dir / "settings.json"};
  EXPECT_EQ(settings_file_stamps(paths), (SettingsStamps{}));
  std::ofstream(paths.settings_file) << "{}";
  const SettingsStamps written = settings_file_stamps(paths);
  EXPECT_FALSE(written.accounts.modified);
  ASSERT_TRUE(written.settings.modified);
  fs::last_write_time(paths.settings_file, *written.settings.modified + 1s);
  EXPECT_NE(settings_file_stamps(paths), written);
  fs::remove_all(dir);
}

TEST(SettingsReloadTest, AWindowStaysOnlyForTheSameConnection) {
  config::Account base;
  base.name = "Ann";
  base.login = "ann@example.test";
  base.password = "pw";
  base.profile_dir = "/profiles/ann";
  base.cdp_port = 9222;
  const struct {
    const char* name;
    void (*change)(config::Account&);
    bool same;
  } cases[] = {
      {"unchanged", [](config::Account&) {}, true},
      {"publisher flag", [](config::Account& a) { a.publisher = !a.publisher; }, true},
      {"post method", [](config::Account& a) { a.post_via_socket = !a.post_via_socket; }, true},
      {"same folder written differently", [](config::Account& a) { a.profile_dir = "/profiles//ann"; }, true},
      {"password", [](config::Account& a) { a.password = "new"; }, false},
      {"login", [](config::Account& a) { a.login = "bob@example.test"; }, false},
      {"port", [](config::Account& a) { a.cdp_port = 9223; }, false},
      {"folder", [](config::Account& a) { a.profile_dir = "/profiles/bob"; }, false},
      {"name", [](config::Account& a) { a.name = "Bob"; }, false},
  };
  for (const auto& c : cases) {
    config::Account wanted = base;
    c.change(wanted);
    EXPECT_EQ(same_window_account(base, wanted), c.same) << c.name;
  }
}

TEST(SettingsReloadTest, AppliedLineNamesNewDisconnectedAndPostingWindows) {
  EXPECT_EQ(settings_applied_line(2, {"Bob"}, {}, {"Account 1"}),
            "Settings applied: 2 account(s), new: Bob | posts to chat: Account 1");
  EXPECT_EQ(settings_applied_line(1, {"Ann"}, {"Ann"}, {"Ann", "Cid"}),
            "Settings applied: 1 account(s), new: Ann, disconnected: Ann | posts to chat: Ann, Cid");
  EXPECT_EQ(settings_applied_line(0, {}, {"Ann"}, {}), "Settings applied: 0 account(s), disconnected: Ann | posts to chat: —");
}

}  // namespace
}  // namespace qv::muster
