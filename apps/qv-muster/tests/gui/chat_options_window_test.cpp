// The Chat options window in the application, drawn headless and driven by
// its labels over fake posting windows: the chat name's status word and
// what it saves, the length box, copying the name, generating a chat,
// applying the list, adding players by hand, and the failures of the
// options file.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "chat_fakes.hpp"
#include "gui/frame.hpp"
#include "qv/base/fake_clock.hpp"
#include "qv/testing/frame_driver.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
namespace fs = std::filesystem;
using testing::FakeChatWindow;
using testing::SuiteTree;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const char* kNoWindowOpen = "No game window open: click Open windows, then Connect.";
const char* kConnectFirst = "Connect to the game first: the account that posts to chat must be ready.";
// Account 1 posts; Bob is an own account that does not.
const char* kAccounts =
    R"({"accounts": [{"name": "Account 1", "cdp_port": 9, "publisher": true}, {"name": "Bob", "cdp_port": 13}]})";

class ChatOptionsWindowTest : public ::testing::Test {
 protected:
  void start(bool ready) {
    SuiteTree::write_at(tree_.accounts_file(), kAccounts);
    poster_->ready = ready;
    poster_->chat_user = "qv:1";
    bob_->ready = ready;
    bob_->chat_user = "qv:2";
    StartInputs inputs = tree_.inputs();
    inputs.clock = &clock_;
    inputs.chat_work_window = [this](const std::shared_ptr<AccountWindow>& window) -> std::shared_ptr<ChatWorkWindow> {
      return window->label() == "Bob" ? bob_ : poster_;
    };
    app_ = std::make_unique<AppState>(std::move(inputs));
    app_->chat.chat_window_open = true;
    // A window tall enough to show all of it, so that every widget can be
    // clicked where it is drawn.
    driver_ = std::make_unique<qv::testing::FrameDriver>(
        [this] {
          draw_frame(*app_, gui_);
          ImGui::SetWindowPos("Chat options", ImVec2(0, 0));
          ImGui::SetWindowSize("Chat options", ImVec2(1600, 1400));
        },
        ImVec2(1600, 1400));
    driver_->frame(2);
    // The window watcher's report lands in some frame; it is waited for so
    // that it does not fall among a case's lines.
    frames_until([&] { return !messages_with(kNoWindowOpen).empty(); });
  }
  template <class Condition>
  void frames_until(Condition done) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(2ms);
      driver_->frame();
    }
    ASSERT_TRUE(done());
  }
  std::vector<std::string> messages_with(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& line : app_->log_lines.lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line.substr(line.find("] ") + 2));
    }
    return out;
  }
  std::string text_of(std::string_view label) const {
    auto found = driver_->probe(label);
    EXPECT_TRUE(found) << label;
    return found ? found->text : std::string();
  }
  Json search_settings() const { return Json::parse(tree_.read("config/config.json"))["busca_automatica"]; }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> out;
    for (const auto& box : driver_->boxes()) out.push_back(box.text);
    return out;
  }

  FakeClock clock_;
  SuiteTree tree_;
  ui::GuiContext gui_ = ui::GuiContext::headless();
  std::shared_ptr<FakeChatWindow> poster_ = std::make_shared<FakeChatWindow>("Account 1");
  std::shared_ptr<FakeChatWindow> bob_ = std::make_shared<FakeChatWindow>("Bob");
  std::unique_ptr<AppState> app_;
  std::unique_ptr<qv::testing::FrameDriver> driver_;
};

TEST_F(ChatOptionsWindowTest, TheChatNameShowsItsKindAndIsSavedAsTyped) {
  start(false);
  app_->chat.chat_options.current = GeneratedChat{"hq1", "u1"};
  struct Case {
    const char* typed;
    const char* word;
    const char* saved;
    const char* mode;
  };
  const Case cases[] = {
      {" hq1 ", "generated", "hq1", "auto"},
      {"HQ1", "typed: it must already exist", "HQ1", "fixed"},
      {"houses", "typed: it must already exist", "houses", "fixed"},
      {" ", "no chat", "", "fixed"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(driver_->type("Chat name box", c.typed));
    driver_->frame(2);
    EXPECT_EQ(text_of("chat status word"), c.word) << c.typed;
    EXPECT_EQ(search_settings()["chats"], c.saved) << c.typed;
    EXPECT_EQ(search_settings()["chat_options"]["mode"], c.mode) << c.typed;
  }
  ASSERT_TRUE(driver_->type("Chat name box", "\n  houses  "));
  driver_->frame(2);
  ASSERT_TRUE(driver_->click("Copy name"));
  driver_->frame(2);
  EXPECT_STREQ(ImGui::GetClipboardText(), "houses");
  EXPECT_EQ(text_of("chat options status"), "'houses' copied.");
}

TEST_F(ChatOptionsWindowTest, TheLengthBoxGivesTheExampleAndTheSavedLength) {
  start(false);
  for (const char* typed : {"abc", "-3", "+"}) {
    ASSERT_TRUE(driver_->type("Length box", typed));
    driver_->frame(2);
    EXPECT_EQ(text_of("name example"), "e.g. muster") << typed;
  }
  ASSERT_TRUE(driver_->type("Length box", "30"));
  driver_->frame(2);
  EXPECT_EQ(text_of("name example"), "e.g. muster" + std::string(24, 'X'));
  EXPECT_EQ(search_settings()["chat_options"]["length"], 24);
  EXPECT_EQ(text_of("Length box"), "30");
}

TEST_F(ChatOptionsWindowTest, JobsNeedAReadyPostingWindow) {
  start(false);
  ASSERT_TRUE(driver_->click("Generate chat"));
  driver_->frame(2);
  // "-123" is a player id by the task's rule: only the page knows it.
  ASSERT_TRUE(driver_->type("Add by hand box", "-123"));
  driver_->frame();
  ASSERT_TRUE(driver_->click("Add to list"));
  driver_->frame(2);
  EXPECT_EQ(box_texts(), (std::vector<std::string>{kConnectFirst, kConnectFirst}));
  EXPECT_FALSE(app_->chat.chat_work_busy);
  EXPECT_EQ(text_of("Add by hand box"), "-123");

  // A chat account needs no page.
  ASSERT_TRUE(driver_->type("Add by hand box", "qv:555"));
  driver_->frame();
  ASSERT_TRUE(driver_->click("Add to list"));
  frames_until([&] { return !app_->chat.chat_work_busy; });
  EXPECT_EQ(text_of("chat options status"), "1 player(s) added to the list.");
  EXPECT_EQ(search_settings()["chat_options"]["players"],
            Json::parse(R"([{"account":"qv:555","name":"qv:555","clan_id":null,"clan":"","realm":null}])"));
}

TEST_F(ChatOptionsWindowTest, GeneratingMakesTheNewChatTheOneInTheBox) {
  start(true);
  app_->chat.chat_options.prefix = "hq";
  ASSERT_TRUE(driver_->click("Generate chat"));
  frames_until([&] { return !app_->chat.chat_work_busy; });
  driver_->frame();
  const auto created = poster_->api.calls("create");
  ASSERT_EQ(created.size(), 1u);
  const std::string name = created[0].args[0];
  EXPECT_EQ(text_of("Chat name box"), name);
  EXPECT_EQ(text_of("chat status word"), "generated");
  EXPECT_EQ(text_of("chat options status"), fmt::format("Chat '{}' created. ", name));
  EXPECT_EQ(search_settings()["chats"], name);
  EXPECT_EQ(search_settings()["chat_options"]["mode"], "auto");
  // The app's own accounts were recorded before the job started.
  EXPECT_EQ(search_settings()["chat_options"]["app_accounts"], Json::parse(R"(["qv:1", "qv:2"])"));
}

TEST_F(ChatOptionsWindowTest, ApplyingTheListKeepsAnOwnAccountSeenForTheFirstTime) {
  start(true);
  poster_->api.add_chat("u1", {.name = "houses",
                               .members = {{"me", "me", std::nullopt, true}, {"qv:2", "Bob", std::nullopt, false},
                                           {"qv:9", "Stranger", std::nullopt, false}}});
  poster_->chats_by_name["houses"] = "u1";
  app_->chat.chat_options.cleanup = true;
  app_->chat.chat_options.players = {{"qv:7", "Ana", std::nullopt, "", std::nullopt}};
  ASSERT_TRUE(driver_->type("Chat name box", "houses"));
  driver_->frame();
  ASSERT_TRUE(driver_->click("Apply to chat now"));
  frames_until([&] { return !app_->chat.chat_work_busy; });
  std::vector<std::string> banned;
  for (const auto& call : poster_->api.calls("ban")) banned.push_back(call.args.at(0));
  EXPECT_EQ(banned, std::vector<std::string>{"qv:9"}) << app_->chat.chat_options_status.text;
}

TEST_F(ChatOptionsWindowTest, LinesTypedWhileAddingStayInTheBox) {
  start(false);
  app_->chat.hand_added_text = "a:b\nGhost\ntyped meanwhile";
  app_->apply(UiEvent::ChatOptions{ChatOptionsEvent::HandAdded{
      {{"a:b", "a:b", std::nullopt, "", std::nullopt}}, {"a:b"}, {"Ghost"}}});
  EXPECT_EQ(app_->chat.hand_added_text, "Ghost\ntyped meanwhile");
  EXPECT_EQ(app_->chat.chat_options_status,
            (StatusLine{"1 added; 1 not found (left in the box). Names only match players from a scan.",
                        colours::kAmber}));
}

TEST_F(ChatOptionsWindowTest, AFailedSaveOfTheOptionsIsShown) {
  start(false);
  // A folder where the file goes: no write can replace it, not even root's.
  fs::remove(tree_.module() / "config" / "config.json");
  fs::create_directories(tree_.module() / "config" / "config.json" / "inside");
  ASSERT_TRUE(driver_->type("Chat name box", "houses"));
  driver_->frame(2);
  const auto status = app_->chat.chat_options_status;
  EXPECT_EQ(status.colour, colours::kRed);
  EXPECT_EQ(status.text.rfind("could not save the options: ", 0), 0u) << status.text;
}

TEST(ChatOptionsStartTest, UnusableOptionsAreLoggedAndTheFileKeptAside) {
  SuiteTree tree;
  SuiteTree::write_at(tree.accounts_file(), kAccounts);
  const std::string original = R"({"busca_automatica": {"chat_options": {"cleanup": "yes", "prefix": "hq"}}})";
  tree.write("config/config.json", original);
  auto app = tree.make_app();
  const auto lines = app->log_lines.lines();
  const auto logged = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("config/config.json is unreadable (\"chat_options\": \"cleanup\" could not be used as written)") !=
           std::string::npos;
  });
  ASSERT_NE(logged, lines.end());
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(tree.module() / "config")) {
    if (entry.path().filename().string().rfind("config.json.bad-", 0) == 0) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(SuiteTree::read_at(kept[0]), original);
  EXPECT_EQ(app->chat.chat_options.prefix, "hq");
}

}  // namespace
}  // namespace qv::muster
