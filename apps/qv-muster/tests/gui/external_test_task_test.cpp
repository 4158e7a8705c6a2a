// The test message of the "Discord / Telegram / WhatsApp" window end to end:
// the program's own HTTP agent, pointed at the local web-peer stand-in,
// delivers the message and the outcome reaches the status and the log file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "gui/frame.hpp"
#include "qv/testing/frame_driver.hpp"
#include "qv/testing/temp_dir.hpp"
#include "qv/testing/web_peer_standin.hpp"
#include "../core/user_keys.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using testing::SuiteTree;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(ExternalTestTask, ATestThroughTheDiscordHostDeliversTheTestMessage) {
  qv::testing::TempDir keys;
  testing::use_key_folder(keys.path());
  auto peers = qv::testing::WebPeerStandin::start();
  ASSERT_TRUE(peers) << peers.error();
  SuiteTree tree;
  std::filesystem::create_directories(tree.module() / "logs");  // the log never makes its folder
  tree.write(kConfigFile,
             Json{{kSearchKey,
                   {{"destinos_externos",
                     {{"discord_on", true}, {"discord_webhook", "https://discord.com/api/webhooks/1/abc"}}}}}}
                 .dump());
  SuiteTree::write_at(tree.accounts_file(), R"({"accounts": [{"name": "Off", "enabled": false}]})");
  StartInputs inputs = tree.inputs();
  inputs.http_client = [port = (*peers)->port(), ca = (*peers)->certificate_file()]() -> std::unique_ptr<HttpClient> {
    return new_http_agent("1.5.3", HttpAgentTestRoute{.port = port, .ca_file = ca});
  };
  auto app = std::make_unique<AppState>(std::move(inputs));
  app->external.external_window_open = true;
  ui::GuiContext gui = ui::GuiContext::headless();
  qv::testing::FrameDriver driver([&] { draw_frame(*app, gui); }, ImVec2(1040, 900));
  driver.frame(2);

  ASSERT_TRUE(driver.click("Send test message"));
  driver.frame();
  for (const auto until = std::chrono::steady_clock::now() + 30s;
       app->external.external_test_running && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
    driver.frame();
  }
  const StatusLine status = app->external.external_status;
  EXPECT_EQ(status.colour, colours::kGreen) << status.text;
  EXPECT_TRUE(status.text.starts_with("test: Discord ✔ (") && status.text.ends_with(" ms)")) << status.text;

  const auto requests = (*peers)->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, "discord.com");
  EXPECT_TRUE(requests[0].target.starts_with("/api/webhooks/1/abc")) << requests[0].target;
  EXPECT_EQ(Json::parse(requests[0].body),
            Json::parse(R"j({"content":"Mustergate test — Mercenary Exchange K12 X:216 Y:232 (0 march(es))"})j"));
  EXPECT_NE(tree.read("logs/mustergate.log").find("] " + status.text + "\n"), std::string::npos);
}

}  // namespace
}  // namespace qv::muster
