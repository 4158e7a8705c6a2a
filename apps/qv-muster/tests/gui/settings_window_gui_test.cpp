// The Settings window of the real program under the test run's X display,
// opened by the top bar's "Settings" as a person would, over a suite tree of
// its own with a chromium on the account's port: its own native window, a
// refused port, a second account that posts through the game socket and
// reaches the running program through the live reload, the account the
// program runs switched from the screen to WebSocket so that an auto search
// is no longer refused for the screen calibration, the file dialog's path,
// and the question when another application touched a file.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "qv/testing/owner_only.hpp"
// Last: it brings Xlib.
#include "window_test.hpp"

namespace qv::muster::testing {
namespace {

const std::string kSettingsTitle = "Settings - Quelvane Tools (Quelvane Mustergate)";
constexpr const char* kCalibrationRefusal = "the screen calibration is incomplete";


#ifdef _WIN32
constexpr const char* kPickerTitle = "Sound file (.wav)";

// Answers the system's open-file dialog of process `pid`, titled as the
// setting's picker: the path typed into its name box, then Return. False
// when no such dialog came.
bool pick_in_file_dialog(int pid, const fs::path& file) {
  std::string dialog;
  for (const auto until = Clock::now() + kUiLimit; dialog.empty() && Clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    dialog = window_of(pid, kPickerTitle);
  }
  if (dialog.empty()) return false;
  std::this_thread::sleep_for(500ms);
  raise_and_focus(dialog);
  type_text(file.string());
  std::this_thread::sleep_for(200ms);
  press_key_in(dialog, "Return");
  return true;
}
#endif

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class SettingsWindowGuiTest : public WindowTest {
 protected:
  void SetUp() override {
    // The one account posts through the screen, as one the program creates.
    ASSERT_NO_FATAL_FAILURE(open_desk("qv-settings-window"));
    std::ofstream(desk_->module() / "config" / "realms.json") << Json{{"hosts", {{"9", desk_->game().realm_host(9)}}}};
    sound_ = desk_->root() / "alarm.wav";
    std::ofstream(sound_) << "RIFF";
  }

  fs::path accounts_file() const { return desk_->root() / "config" / "accounts.json"; }
  fs::path settings_file() const { return desk_->root() / "config" / "settings.json"; }

  // The widget `label` of the Settings window (it draws in the same frames).
  Json widget(const std::string& label) const {
    const auto found = window_->wait_widget(label);
    return found ? *found : Json();
  }
  bool type(const std::string& label, const std::string& text) const {
    const Json box = widget(label);
    return !box.is_null() && window_->type_into(box, text, settings_);
  }
  // The widget `label` once it stays in place across two probes with a
  // frame between them (the program draws one at least every 300 ms): a
  // drop-down's list is placed only after its first frame, and a reload
  // that adds an account moves what is drawn below its lines.
  Json settled(const std::string& label) const {
    Json w = widget(label);
    for (int look = 0; look < 20 && !w.is_null(); ++look) {
      std::this_thread::sleep_for(400ms);
      const Json again = widget(label);
      if (again == w) break;
      w = again;
    }
    return w;
  }
  // Clicks the Settings window's `label` once it has settled.
  bool click(const std::string& label) const {
    const Json w = settled(label);
    if (w.is_null()) return false;
    window_->click_in(settings_, w);
    return true;
  }
  bool shows(const std::string& label, const std::string& text) const {
    return window_->wait_widget(label, [&](const Json& w) { return w["text"] == text; }).has_value();
  }

  std::string settings_;  // the Settings window's X window
  fs::path sound_;
};

TEST_F(SettingsWindowGuiTest, EditsTheSharedAccountsAndSettingsThatTheProgramThenRuns) {
  const fs::path picker_args = desk_->root() / "picker-args.txt";
#ifdef _WIN32
  // The system's own dialog is answered by hand (pick_in_file_dialog).
  window_ = std::make_unique<ProgramWindow>(desk_->root(), desk_->module());
#else
  // The desktop's dialog program is the stand-in, which answers itself.
  window_ = std::make_unique<ProgramWindow>(
      desk_->root(), desk_->module(),
      ProgramWindow::Environment{{"PATH", std::string(QV_SUPPORT_DESKTOP_DIR) + ":" + std::getenv("PATH")},
                                 {"QV_TEST_PICKED_FILE", sound_.string()},
                                 {"QV_TEST_PICKER_ARGS", picker_args.string()}});
#endif
  ProgramWindow& w = *window_;
  ASSERT_FALSE(w.window().empty()) << "no main window";
  ASSERT_TRUE(wait_connected(w)) << w.log_text();

  // A listing-only auto search is refused while the account posts through
  // the uncalibrated screen.
  const auto posting = w.wait_widget("Send to chat");
  ASSERT_TRUE(posting);
  w.click(*posting);
  ASSERT_TRUE(w.wait_widget("Send to chat", [](const auto& x) { return x["text"] == "Send to chat [off]"; }));
  for (const auto& [label, text] : {std::pair{"Base realm", "10"}, std::pair{"No. of realms", "1"}}) {
    const auto box = w.wait_widget(label);
    ASSERT_TRUE(box && w.type_into(*box, text)) << label;
  }
  const auto start = w.wait_widget("Auto search##auto");
  ASSERT_TRUE(start);
  w.click(*start);
  ASSERT_TRUE(w.answer_box("Auto search"));
  ASSERT_EQ(count_of(w.standard_error(), kCalibrationRefusal), 1u) << w.standard_error();

  // Without settings.json (the reload of its removal logged first).
  fs::remove(settings_file());
  ASSERT_TRUE(w.log_has("Settings applied: 1 account(s) | posts to chat: Account 1")) << w.log_text();
  const std::string accounts_before = read_text(accounts_file());

  const auto open = w.wait_widget("Settings##top_bar", [](const auto& x) { return x["enabled"] == true; });
  ASSERT_TRUE(open);
  w.click(*open);
  settings_ = w.wait_window(kSettingsTitle);
  ASSERT_FALSE(settings_.empty()) << "no Settings window of its own";
  EXPECT_NE(settings_, w.window());
  const Size size = window_size(settings_);
  EXPECT_EQ(size.width, 1040);
  EXPECT_EQ(size.height, 720);
#ifdef _WIN32
  // The system keeps a window at its minimum: asked for less, it stays there.
  resize_window(settings_, 600, 400);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(window_size(settings_).width, 900);
  EXPECT_EQ(window_size(settings_).height, 500);
  resize_window(settings_, 1040, 720);
  std::this_thread::sleep_for(300ms);
#else
  const std::string hints = qv::testing::command_output({"xprop", "-id", settings_, "WM_NORMAL_HINTS"});
  EXPECT_NE(hints.find("minimum size: 900 by 500"), std::string::npos) << hints;
#endif
  EXPECT_TRUE(w.wait_widget("Settings##top_bar", [](const auto& x) { return x["enabled"] == false; }))
      << "one Settings window at a time";

  // A port that is no number is refused in red and writes nothing.
  const std::string port = widget("Port##row1")["text"];
  ASSERT_TRUE(type("Port##row1", "abc"));
  ASSERT_TRUE(click("Save##settings"));
  const auto refused = w.wait_widget("settings status", [](const auto& x) { return x["text"] == "Row 1: the port must be a number."; });
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["colour"], kRed);
  EXPECT_EQ(read_text(accounts_file()), accounts_before);
  EXPECT_FALSE(fs::exists(settings_file()));
  ASSERT_TRUE(type("Port##row1", port));

  // A second account, active.
  ASSERT_TRUE(type("Name##row2", "Scout"));
  ASSERT_TRUE(type("User##row2", "scout@x"));
  ASSERT_TRUE(type("Port##row2", "9223"));
  ASSERT_TRUE(click("Active##row2"));
  ASSERT_TRUE(shows("Active##row2", "[on]"));

  // The sound file from the desktop's file dialog (scrolled into view first).
  for (int turn = 0; turn < 40; ++turn) {
    const Json dots = widget("...##alert.sound_file");
    if (!dots.is_null() && dots["rect"][1].get<double>() + dots["rect"][3].get<double>() < 640) break;
    move_pointer_in(settings_, 520, 400);
    wheel(1);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(click("...##alert.sound_file"));
#ifdef _WIN32
  // The system's open-file dialog: the file's path typed into its name box.
  ASSERT_TRUE(pick_in_file_dialog(w.program().pid(), sound_));
#endif
  EXPECT_TRUE(shows("alert.sound_file", sound_.string()));

  // Both accounts post through the game socket.
  ASSERT_TRUE(click("Mustergate##tab"));
  ASSERT_TRUE(shows("Account 1##posts", "Account 1 [on]"));
  ASSERT_TRUE(click("Scout##posts"));
  ASSERT_TRUE(shows("Scout##posts", "Scout [on]"));
  for (const char* name : {"Scout", "Account 1"}) {
    const std::string method = std::string(name) + "##method";
    ASSERT_TRUE(click(method)) << name;
    ASSERT_TRUE(click("WebSocket##choice")) << name;
    ASSERT_TRUE(shows(method, "WebSocket")) << name;
  }

  ASSERT_TRUE(click("Save##settings"));
  const auto saved = w.wait_widget("settings status", [](const Json& x) { return x["text"].get<std::string>().starts_with("Saved"); });
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["text"],
            "Saved for every app. Mustergate applies the accounts right away; other running apps use them the next "
            "time they open.");
  EXPECT_EQ((*saved)["colour"], kGreen);
  const Json accounts = Json::parse(read_text(accounts_file()), nullptr, false)["accounts"];
  ASSERT_EQ(accounts.size(), 2u) << accounts;
  EXPECT_EQ(accounts[0]["name"], "Account 1");
  EXPECT_EQ(accounts[0]["post_method"], "socket");
  EXPECT_EQ(accounts[1]["name"], "Scout");
  EXPECT_EQ(accounts[1]["login"], "scout@x");
  EXPECT_EQ(accounts[1]["cdp_port"], 9223);
  EXPECT_EQ(accounts[1]["enabled"], true);
  EXPECT_EQ(accounts[1]["publisher"], true);
  EXPECT_EQ(accounts[1]["post_method"], "socket");
  EXPECT_TRUE(qv::testing::only_owner_can_reach(accounts_file())) << accounts_file();
  EXPECT_TRUE(qv::testing::only_owner_can_reach(settings_file())) << settings_file();
  EXPECT_EQ(Json::parse(read_text(settings_file()), nullptr, false)["alert"]["sound_file"], sound_.string());
#ifndef _WIN32  // on Windows the dialog was found by this title
  EXPECT_NE(read_text(picker_args).find("--title=Sound file (.wav)\n"), std::string::npos) << read_text(picker_args);
#endif

  // The running program applies the accounts at once.
  for (const auto until = Clock::now() + testing::kUiLimit;
       Clock::now() < until && w.log_text().find("] Settings applied: 2 account(s), new: Scout |") == std::string::npos;) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(w.log_text().find("] Settings applied: 2 account(s), new: Scout |"), std::string::npos) << w.log_text();

  // The same auto search now comes to its plan (answered No), its button
  // looked up again where the reloaded window draws it.
  const Json again = settled("Auto search##auto");
  ASSERT_FALSE(again.is_null());
  w.click(again);
  EXPECT_TRUE(w.answer_box("Start the auto search?", "Escape")) << w.standard_error();
  EXPECT_EQ(count_of(w.standard_error(), kCalibrationRefusal), 1u) << w.standard_error();

  // Another application touched settings.json: Save asks, Escape (No)
  // changes no byte.
  std::this_thread::sleep_for(50ms);
  fs::last_write_time(settings_file(), fs::file_time_type::clock::now());
  const std::string accounts_now = read_text(accounts_file());
  const std::string settings_now = read_text(settings_file());
  ASSERT_TRUE(click("Save##settings"));
  ASSERT_TRUE(w.answer_box("Settings", "Escape"));
  const auto not_saved = w.wait_widget("settings status", [](const Json& x) { return x["text"].get<std::string>().starts_with("Not saved"); });
  ASSERT_TRUE(not_saved);
  EXPECT_EQ((*not_saved)["text"], "Not saved. Close and open Settings again to see the other app's changes.");
  EXPECT_EQ((*not_saved)["colour"], kGrey);
  EXPECT_EQ(read_text(accounts_file()), accounts_now);
  EXPECT_EQ(read_text(settings_file()), settings_now);

  // Close drops the window; the button can open one again.
  ASSERT_TRUE(click("Close##settings"));
  EXPECT_TRUE(w.wait_widget("Settings##top_bar", [](const auto& x) { return x["enabled"] == true; }));
  EXPECT_FALSE(w.wait_widget("Save##settings", [](const auto&) { return true; }, 1s)) << "still drawn";
}

}  // namespace
}  // namespace qv::muster::testing
