// What a game window's callbacks send to the GUI, and the learning of realm
// hosts from the capture logs.
#include <gtest/gtest.h>

#include <fstream>

#include "app/game_windows.hpp"
#include "qv/base/fake_clock.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {
namespace fs = std::filesystem;

UiEventSink test_sink() { return {UiEventChannel::create(), ui::Repaint()}; }

std::vector<UiEvent> drain(const UiEventSink& sink) {
  std::vector<UiEvent> out;
  while (auto event = sink.channel->try_receive()) out.push_back(std::move(*event));
  return out;
}

SweepProgress snapshot(std::vector<HouseRecord> houses, std::uint64_t answered, std::uint64_t failed,
                       std::uint64_t total, double elapsed) {
  SweepProgress p;
  p.houses = std::move(houses);
  p.answered = answered;
  p.failed = failed;
  p.total = total;
  p.elapsed_s = elapsed;
  return p;
}

TEST(WindowCallbacks, ProgressText) {
  EXPECT_EQ(sweep_progress_text(23760, snapshot({HouseRecord{}}, 40, 10, 2500, 12.6)),
            "K23760  50/2500 chunks · 1 house(s) · 13s");
  EXPECT_EQ(sweep_progress_text(5, snapshot({}, 0, 0, 0, 0.4)), "K5  0/1 chunks · 0 house(s) · 0s");
  EXPECT_EQ(sweep_progress_text(std::nullopt, snapshot({}, 1, 0, 2500, 1)), "idle");
}

TEST(WindowCallbacks, EachHouseIsReportedOnceThenTheProgress) {
  auto sink = test_sink();
  auto seen = std::make_shared<SeenHouses>();
  seen->houses.emplace(1, 2, 3);  // another window reported it
  const auto callbacks = window_callbacks("A", sink, seen);
  const std::vector<HouseRecord> houses = {{{}, 1, 2, 3}, {{}, 4, 5, 6}, {{}, 7, 8, 9}};

  callbacks.sweep_results(23760, snapshot(houses, 40, 10, 2500, 12.6));
  auto events = drain(sink);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(std::get<UiEvent::HouseFound>(events[0].kind).house.k, 4);
  EXPECT_EQ(std::get<UiEvent::HouseFound>(events[1].kind).house.k, 7);
  const auto& progress = std::get<UiEvent::Progress>(events[2].kind);
  EXPECT_EQ(progress.label, "A");
  EXPECT_EQ(progress.text, "K23760  50/2500 chunks · 3 house(s) · 13s");
  EXPECT_FLOAT_EQ(progress.fraction, 0.02f);

  callbacks.sweep_results(std::nullopt, snapshot(houses, 0, 0, 0, 1));
  events = drain(sink);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<UiEvent::Progress>(events[0].kind).text, "idle");
  EXPECT_FLOAT_EQ(std::get<UiEvent::Progress>(events[0].kind).fraction, 0.0f);
}

TEST(WindowCallbacks, SessionMessagesAndBridgeCalls) {
  auto sink = test_sink();
  const auto callbacks = window_callbacks("A", sink, std::make_shared<SeenHouses>());
  callbacks.session_log("login submitted.");
  const std::string long_text = std::string(199, 'x') + "é" + "tail";
  callbacks.page_bridge("setPreloaderProgress", nlohmann::json{{"stage", "bankOpened"}});
  callbacks.page_bridge("setPreloaderProgress", 0.5);
  callbacks.page_bridge("dontKillMePls", nullptr);
  callbacks.page_bridge("openWindow", "storageOpened now");
  callbacks.page_bridge("getNotificationsState", nlohmann::json{{"a", 1}});
  callbacks.page_bridge("say", long_text);
  std::vector<std::string> lines;
  for (auto& event : drain(sink)) lines.push_back(std::get<UiEvent::Log>(event.kind).text);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[A] login submitted.",
                       "⚠ [A] the game opened the SHOP — it will be closed before posting",
                       "⚠ [A] the game opened the SHOP — it will be closed before posting",
                       R"(bridge ← [A]: getNotificationsState  {"a":1})",
                       "bridge ← [A]: say  " + std::string(199, 'x') + "é",
                   }));
}

class LearnRealmHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts_->hosts = game::RealmHosts(dir_ / "realms.json");
    hosts_->hosts.insert_url(1, "s1.quelvane.com");
    fs::create_directories(dir_ / "logs");
  }
  void log_answer(std::int64_t realm, int server) {
    std::ofstream(dir_ / "logs" / "capture_1.jsonl", std::ios::app)
        << R"({"record_type":"RESP","ts":1.5,"client_ts":null,"url":")"
        << game::realm_endpoint_url("s" + std::to_string(server) + ".quelvane.com", realm)
        << R"(","method":"","transport":"fetch","size":3,"b64":"AAAA"})" << "\n";
  }
  qv::testing::TempDir dir_;
  std::shared_ptr<game::SharedRealmHosts> hosts_ = std::make_shared<game::SharedRealmHosts>();
  FakeClock clock_;
  UiEventSink sink_ = test_sink();
};

TEST_F(LearnRealmHostsTest, MergesWhatTheLogsTaughtAndSavesTheMergedMap) {
  log_answer(5, 2);
  log_answer(1, 3);  // a changed host
  learn_realm_hosts_task(hosts_, sink_, clock_, dir_ / "logs");
  EXPECT_EQ(hosts_->hosts.hosts(), (std::map<std::int64_t, std::string>{{1, "s3.quelvane.com"}, {5, "s2.quelvane.com"}}));
  EXPECT_EQ(game::RealmHosts::load(dir_ / "realms.json").hosts(), hosts_->hosts.hosts());
  auto events = drain(sink_);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<UiEvent::Log>(events[0].kind).text, "2 realm address(es) learned from the logs (2 known realms).");
  EXPECT_EQ(clock_.elapsed(), Millis(1500));
}

TEST_F(LearnRealmHostsTest, AHostLearnedWhileTheScanRanStays) {
  // The scan's copy had realm 1 only; another job added realm 9 meanwhile.
  const std::map<std::int64_t, std::string> before = {{1, "s1.quelvane.com"}};
  hosts_->hosts.insert_url(9, "s4.quelvane.com");
  const auto known = merge_learned_hosts(*hosts_, before, {{1, "s3.quelvane.com"}, {5, "s2.quelvane.com"}});
  const std::map<std::int64_t, std::string> merged = {{1, "s3.quelvane.com"}, {5, "s2.quelvane.com"}, {9, "s4.quelvane.com"}};
  EXPECT_EQ(known, 3u);
  EXPECT_EQ(hosts_->hosts.hosts(), merged);
  EXPECT_EQ(game::RealmHosts::load(dir_ / "realms.json").hosts(), merged);
}

TEST_F(LearnRealmHostsTest, NothingNewLeavesTheHostsAndTheLogAlone) {
  log_answer(1, 1);
  learn_realm_hosts_task(hosts_, sink_, clock_, dir_ / "logs");
  EXPECT_EQ(hosts_->hosts.hosts(), (std::map<std::int64_t, std::string>{{1, "s1.quelvane.com"}}));
  EXPECT_FALSE(fs::exists(dir_ / "realms.json"));
  EXPECT_TRUE(drain(sink_).empty());
}

}  // namespace
}  // namespace qv::muster
