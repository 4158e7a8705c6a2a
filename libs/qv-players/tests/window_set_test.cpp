// The account window set over real accounts files; no browser is started.
#include "qv/players/window_set.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::players {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

std::string label_of(const std::shared_ptr<WindowHandle>& handle) {
  return config::account_label(handle->game_window()->account());
}

struct SetUnderTest {
  explicit SetUnderTest(const std::string& accounts) {
    if (!accounts.empty()) {
      EXPECT_TRUE(platform::write_file_atomic(dir / "accounts.json", accounts));
    }
    set = WindowSet::build(dir / "accounts.json", config::Json::object(), channel, [this] { ++wakes; },
                           [](const ScanProgress& p) { return std::string(phase_text(p.phase)); });
  }
  std::vector<WindowStatusEvent> drain() {
    std::vector<WindowStatusEvent> events;
    while (auto event = channel->try_receive()) events.push_back(std::move(*event));
    return events;
  }

  testing::TempDir dir;
  std::shared_ptr<Channel<WindowStatusEvent>> channel = Channel<WindowStatusEvent>::create();
  std::atomic<int> wakes{0};
  WindowSet set;
};

TEST(WindowSet, OneWindowPerEnabledAccountOfTheFirstFour) {
  SetUnderTest t(R"({"accounts": [
      {"name": "Ana", "login": "ana@x", "cdp_port": 9222},
      {"name": "", "login": "", "cdp_port": 9223},
      {"name": "Off", "login": "off@x", "cdp_port": 9224, "enabled": false},
      {"name": "", "login": "bo@x", "cdp_port": 9225},
      {"name": "Fifth", "login": "fifth@x", "cdp_port": 9226}]})");
  std::vector<std::string> labels;
  for (const auto& handle : t.set.handles()) {
    labels.push_back(label_of(handle));
    EXPECT_FALSE(handle->game_window()->ready());
    EXPECT_EQ(handle->scanner()->workers(), 1u);
    EXPECT_EQ(handle->transport()->page(), handle->game_window()->traffic_capture());
  }
  EXPECT_THAT(labels, ElementsAre("Ana", "porta 9223", "bo@x"));
  EXPECT_THAT(t.set.statuses(),
              ElementsAre(Pair("Ana", "stopped"), Pair("bo@x", "stopped"), Pair("porta 9223", "stopped")));
  t.set.stop_all(false);
  EXPECT_TRUE(t.drain().empty());
}

TEST(WindowSet, SameNamesShareAStatusButNotAWindow) {
  SetUnderTest t(R"({"accounts": [{"name": "Twin", "cdp_port": 9222}, {"name": "Twin", "cdp_port": 9223}]})");
  EXPECT_EQ(t.set.handles().size(), 2u);
  EXPECT_EQ(t.set.statuses().size(), 1u);
}

TEST(WindowSet, AnUnreadableFileGivesNoWindows) {
  for (const std::string text : {"", "{not json", R"({"accounts": [{"name": "A", "enabled": false}]})"}) {
    SetUnderTest t(text);
    EXPECT_TRUE(t.set.handles().empty()) << text;
    EXPECT_TRUE(t.set.statuses().empty());
    t.set.stop_all(false);
  }
}

TEST(WindowSet, WindowLinesArriveAsStatusAndScanProgressAsMessages) {
  SetUnderTest t(R"({"accounts": [{"name": "Ana", "cdp_port": 9222}]})");
  const auto& handle = t.set.handles().at(0);
  handle->game_window()->log("Connecting...");
  auto events = t.drain();
  ASSERT_EQ(events.size(), 1u);
  const auto* status = std::get_if<WindowStatusEvent::Status>(&events[0].event);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->label, "Ana");
  EXPECT_EQ(status->text, "Connecting...");
  EXPECT_EQ(t.wakes.load(), 1);

  // The page was never opened: three unanswered requests end the scan, each
  // reported, then the final report.
  const auto report = handle->scanner()->scan_realm("https://s1.quelvane.test/tarsen-realm5", 5, {}, 50);
  EXPECT_TRUE(report.failed);
  std::vector<std::string> texts;
  for (const auto& event : t.drain()) {
    const auto* message = std::get_if<WindowStatusEvent::Message>(&event.event);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->label, "Ana");
    texts.push_back(message->text);
  }
  EXPECT_THAT(texts, ElementsAre("Map", "Map", "Map", "Done"));
  EXPECT_EQ(t.wakes.load(), 5);

  t.channel->close();
  handle->game_window()->log("after the close");
  EXPECT_EQ(t.channel->size(), 0u);
}

}  // namespace
}  // namespace qv::players
