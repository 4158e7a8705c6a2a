// The Chat options window of the real program under the test run's X
// display, driven from outside as a person would, over a desk whose
// chromium reaches the chat stand-in as it would reach the chat service:
// the chat name saved as typed and copied to the clipboard, a chat account
// added by hand, "Generate chat" refused without a ready window, and a
// chat generated once the window is ready.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <fstream>

#include <nlohmann/json.hpp>

// Last: it brings Xlib.
#include "window_test.hpp"

namespace qv::muster::testing {
namespace {

class ChatOptionsWindowGuiTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_desk("qv-chat-options", Json{{"publisher", true}, {"post_method", "socket"}}, true));
    std::ofstream(desk_->module() / "config" / "config.json")
        << R"({"busca_automatica": {"chat_options": {"prefix": "hq", "length": 4, "chars": "digits"}}})";
  }
  // The account on a port where no browser answers, or on the desk's.
  void account_on(std::uint16_t port) {
    std::ofstream(desk_->root() / "config" / "accounts.json")
        << Json{{"accounts",
                 {{{"name", "Account 1"}, {"cdp_port", port}, {"profile_dir", (desk_->root() / "profile").string()},
                   {"publisher", true}, {"post_method", "socket"}}}}};
  }
  Json search_settings() const {
    return Json::parse(read_text(desk_->module() / "config" / "config.json"), nullptr, false)["busca_automatica"];
  }
  template <class Ready>
  bool settings_show(Ready ready) const {
    for (const auto until = Clock::now() + testing::kUiLimit; Clock::now() < until; std::this_thread::sleep_for(100ms)) {
      if (ready(search_settings())) return true;
    }
    return false;
  }
  // Opens the window and scrolls it until `label` is drawn inside the main
  // window.
  std::optional<Json> open_and_reveal(ProgramWindow& w, const std::string& label) {
    // A click that came while the window was not yet taking input is made
    // again.
    for (int attempt = 0; attempt < 3 && !w.wait_widget("Chat name box", [](const Json&) { return true; }, 3s);
         ++attempt) {
      const auto open = w.wait_widget("Chat options");
      if (!open) return std::nullopt;
      w.click(*open);
    }
    for (int i = 0; i < 60; ++i) {
      const auto widget = w.wait_widget(label);
      if (!widget) return std::nullopt;
      const double top = (*widget)["rect"][1].get<double>();
      const double bottom = top + (*widget)["rect"][3].get<double>();
      if (top > 90 && bottom < 620) return widget;
      move_pointer_in(w.window(), 700, 400);
      wheel(top <= 90 ? -1 : 1);
      std::this_thread::sleep_for(200ms);
    }
    return std::nullopt;
  }
};

TEST_F(ChatOptionsWindowGuiTest, NameCopyHandAddedAndGenerate) {
  // No browser answers on the account's port: no window gets ready.
  account_on(qv::testing::ChromiumHarness::free_port());
  window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
  ProgramWindow& w = *window_;
  ASSERT_FALSE(w.window().empty()) << "no main window";

  const auto name_box = open_and_reveal(w, "Chat name box");
  ASSERT_TRUE(name_box);
  ASSERT_TRUE(w.type_into(*name_box, "houses"));
  EXPECT_TRUE(settings_show([](const Json& s) { return s["chats"] == "houses"; })) << search_settings().dump();

  const auto copy = w.wait_widget("Copy name");
  ASSERT_TRUE(copy);
  w.click(*copy);
  EXPECT_TRUE(w.wait_widget("chat options status", [](const Json& x) { return x["text"] == "'houses' copied."; }));
  EXPECT_EQ(qv::muster::testing::clipboard_text(), "houses");

  const auto by_hand = open_and_reveal(w, "Add by hand box");
  ASSERT_TRUE(by_hand);
  ASSERT_TRUE(w.type_into(*by_hand, "qv:555"));
  const auto add = w.wait_widget("Add to list");
  ASSERT_TRUE(add);
  w.click(*add);
  EXPECT_TRUE(w.wait_widget("chat options status",
                            [](const Json& x) { return x["text"] == "1 player(s) added to the list."; }));
  EXPECT_TRUE(settings_show([](const Json& s) {
    return s["chat_options"]["players"] ==
           Json::parse(R"([{"account":"qv:555","name":"qv:555","clan_id":null,"clan":"","realm":null}])");
  })) << search_settings().dump();

  const auto generate = open_and_reveal(w, "Generate chat");
  ASSERT_TRUE(generate);
  w.click(*generate);
  ASSERT_TRUE(w.answer_box("Chat options"));
  EXPECT_NE(w.standard_error().find(
                "Chat options: Connect to the game first: the account that posts to chat must be ready."),
            std::string::npos)
      << w.standard_error();
  ASSERT_TRUE(qv::muster::testing::request_close(w.window()));
  EXPECT_EQ(w.program().wait_exit(testing::kUiLimit), 0) << w.standard_error();
  window_.reset();

  // With the window on the desk's browser and ready, a chat is generated.
  account_on(desk_->chromium().port());
  window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
  ProgramWindow& ready = *window_;
  ASSERT_FALSE(ready.window().empty()) << "no main window";
  ASSERT_TRUE(wait_connected(ready)) << ready.log_text();
  const auto again = open_and_reveal(ready, "Generate chat");
  ASSERT_TRUE(again);
  ready.click(*again);
  std::string created;
  for (const auto until = Clock::now() + 90s; Clock::now() < until && created.empty(); std::this_thread::sleep_for(200ms)) {
    // The player added above is invited too: the line goes on with it.
    RE2::PartialMatch(ready.log_text(), R"(\] (chat 'hq\d{4}' created\. ))", &created);
  }
  EXPECT_FALSE(created.empty()) << ready.log_text();
  ASSERT_TRUE(qv::muster::testing::request_close(ready.window()));
  EXPECT_EQ(ready.program().wait_exit(testing::kUiLimit), 0) << ready.standard_error();
}

}  // namespace
}  // namespace qv::muster::testing
