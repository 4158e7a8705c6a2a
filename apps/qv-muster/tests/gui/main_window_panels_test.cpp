// The main window's panels drawn headless at the window's size with the real
// fonts, driven by their labels: the toolbar's connection state, Copy and
// Clear, the "Send to chat" switch, the option buttons and the window lines.
#include <gtest/gtest.h>
#include <imgui.h>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "gui/frame.hpp"
#include "qv/testing/frame_driver.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using testing::SuiteTree;
using Json = nlohmann::ordered_json;

const char* kTwoHouses = R"([
  {"k": 13, "x": 1, "y": 2, "marchas": 0, "jogadores": 0, "unidades": 0, "primeira_chegada": null, "quando": "2024-05-01T10:00:00"},
  {"k": 12, "x": 216, "y": 232, "marchas": 3, "jogadores": 2, "unidades": 15, "primeira_chegada": 1.0, "quando": "2024-05-01T13:45:10"}])";

const char* kNoWindow = R"({"accounts": [{"name": "Off", "enabled": false}]})";

class MainWindowPanelsTest : public ::testing::Test {
 protected:
  void start(const std::string& accounts, const std::string& config = "{}") {
    SuiteTree::write_at(tree_.accounts_file(), accounts);
    tree_.write("config/config.json", config);
    tree_.write("logs/casas_mercenarios.json", kTwoHouses);
    app_ = tree_.make_app();
    driver_ = std::make_unique<qv::testing::FrameDriver>([this] { draw_frame(*app_, gui_); });
    // The first frame's watcher reports the open windows; let it be done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!app_->game.connecting && last_message().rfind("No game window open", 0) != 0 &&
           std::chrono::steady_clock::now() < until) {
      driver_->frame();
    }
    driver_->frame(2);
  }
  // A second click on the same spot waits out the double-click time.
  bool click_again(std::string_view label) {
    driver_->frame(30);
    return driver_->click(label);
  }
  std::string last_message() const {
    const auto& line = app_->log_lines.lines().back();
    return line.substr(line.find("] ") + 2);
  }
  ui::ProbedWidget widget(std::string_view label) const {
    auto found = driver_->probe(label);
    EXPECT_TRUE(found) << label;
    return found.value_or(ui::ProbedWidget{});
  }

  SuiteTree tree_;
  ui::GuiContext gui_ = ui::GuiContext::headless();
  std::unique_ptr<AppState> app_;
  std::unique_ptr<qv::testing::FrameDriver> driver_;
};

TEST_F(MainWindowPanelsTest, WithoutAWindowTheToolbarOffersToConnect) {
  start(kNoWindow);
  EXPECT_EQ(widget("connection_dot").text, "● disconnected");
  EXPECT_EQ(widget("connection_dot").colour, colours::kRed);
  EXPECT_EQ(widget("posting_windows").text, "· no account posts");
  EXPECT_EQ(widget("chat_name").text, "none — generate or type one in Chat options");
  ASSERT_TRUE(driver_->click("Connect to Game"));
  ASSERT_EQ(driver_->boxes().size(), 1u);
  EXPECT_EQ(driver_->boxes()[0].caption, "Connect");
  EXPECT_EQ(driver_->boxes()[0].text, "Set up at least one account in Settings (button at the top right of this window).");

  // During a connection the button cannot be clicked.
  app_->game.connecting = true;
  driver_->frame();
  EXPECT_EQ(widget("connection_dot").text, "● connecting...");
  EXPECT_EQ(widget("connection_dot").colour, colours::kAmber);
  EXPECT_FALSE(widget("connecting...").enabled);
  EXPECT_FALSE(driver_->click("connecting..."));
}

TEST_F(MainWindowPanelsTest, WindowLinesAndThePostingLine) {
  start(R"({"accounts": [{"name": "A", "cdp_port": 9, "publisher": true, "post_method": "socket"}, {"name": "B", "cdp_port": 13}]})",
        R"({"busca_automatica": {"chats": "\n houses \nother", "destinos_externos": {"discord_on": true, "whatsapp_on": true}}})");
  EXPECT_EQ(widget("window_state:A").text, "A  —  disconnected · posts to chat");
  EXPECT_EQ(widget("window_state:A").colour, colours::kGrey);
  EXPECT_EQ(widget("window_state:B").text, "B  —  disconnected");
  EXPECT_EQ(widget("posting_windows").text, "· A: WebSocket");
  EXPECT_EQ(widget("chat_name").text, "houses");
  EXPECT_EQ(widget("chat_name").colour, colours::kGreen);
  EXPECT_FALSE(driver_->probe("chat_generated")) << "houses was typed, not generated";
  app_->chat.chat_options.current = GeneratedChat{"houses", "url"};
  driver_->frame();
  EXPECT_EQ(widget("chat_generated").text, "(generated)");
  EXPECT_EQ(widget("External: Discord, WhatsApp##external").colour, ui::palette::kSetUp);
  EXPECT_EQ(widget("Calibration ⚠##calibration").colour, ui::palette::kNeutral);

  // During a search a window that reported progress shows it in blue.
  app_->searches.runs.start_auto();
  app_->apply(UiEvent::Progress{"A", "K5  10/2500 chunks · 0 house(s) · 2s", 0.004f});
  driver_->frame();
  EXPECT_EQ(widget("window_state:A").text, "A  —  K5  10/2500 chunks · 0 house(s) · 2s");
  EXPECT_EQ(widget("window_state:A").colour, colours::kBlueText);
  EXPECT_EQ(widget("window_state:B").text, "B  —  disconnected");

  // Each options window opens over the panels: the external one is closed
  // again before the chat options button is reached.
  ASSERT_TRUE(driver_->click("External: Discord, WhatsApp##external"));
  EXPECT_TRUE(app_->external.external_window_open);
  driver_->frame();
  ASSERT_TRUE(driver_->click("Close##external"));
  EXPECT_FALSE(app_->external.external_window_open);
  driver_->frame();
  ASSERT_TRUE(driver_->click("Chat options"));
  EXPECT_TRUE(app_->chat.chat_window_open);
}

TEST_F(MainWindowPanelsTest, CopyPutsTheHousesOnTheClipboardNewestFirst) {
  start(kNoWindow);
  ImGui::SetClipboardText("");
  ASSERT_TRUE(driver_->click("Copy"));
  EXPECT_STREQ(ImGui::GetClipboardText(), "K12 X:216 Y:232\nK13 X:1 Y:2");
  EXPECT_EQ(last_message(), "2 house(s) copied.");
}

TEST_F(MainWindowPanelsTest, ClearAsksFirstAndYesEmptiesListAndFile) {
  start(kNoWindow);
  driver_->answer_questions({false, true});
  ASSERT_TRUE(driver_->click("Clear"));
  EXPECT_EQ(app_->found.houses.size(), 2u);
  EXPECT_EQ(Json::parse(tree_.read("logs/casas_mercenarios.json")).size(), 2u);
  ASSERT_TRUE(click_again("Clear"));
  EXPECT_TRUE(app_->found.houses.empty());
  EXPECT_EQ(tree_.read("logs/casas_mercenarios.json"), "[]");
  // With nothing listed there is nothing to ask.
  ASSERT_TRUE(click_again("Clear"));
  const auto boxes = driver_->boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Clear");
  EXPECT_EQ(boxes[0].text, "Delete the list of houses found?");
}

TEST_F(MainWindowPanelsTest, SendToChatSwitchesSavesAndLogsInTheSameFrame) {
  start(kNoWindow);
  ASSERT_TRUE(driver_->click("Send to chat"));
  EXPECT_FALSE(app_->shared.chat_posting->load());
  EXPECT_EQ(Json::parse(tree_.read("config/config.json"))["busca_automatica"]["publicar_chat"], false);
  EXPECT_EQ(last_message(), "sending to chat off: houses will only be listed, the search continues.");
  ASSERT_TRUE(click_again("Send to chat"));
  EXPECT_TRUE(app_->shared.chat_posting->load());
  EXPECT_EQ(last_message(), "sending to chat on: the next houses will be posted.");
}

}  // namespace
}  // namespace qv::muster
