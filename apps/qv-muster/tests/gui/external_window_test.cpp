// The "Discord / Telegram / WhatsApp" window in the application, drawn
// headless and driven by its labels over a fake HTTP client: masking, the
// live example, what is saved and when, the test message's refusals and
// result, and the two faults of a save (a key file that cannot seal, a
// credential sealed under another key).
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "gui/frame.hpp"
#include "qv/platform/secret.hpp"
#include "qv/testing/frame_driver.hpp"
#include "qv/testing/temp_dir.hpp"
#include "../core/user_keys.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
using testing::SuiteTree;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Answers by host: Discord 204, Telegram 401 "Unauthorized", others 200.
class FakeClient : public HttpClient {
 public:
  Result<HttpAnswer> request(std::string_view, const std::string& url, const HttpHeaders&,
                             const std::optional<nlohmann::ordered_json>&) override {
    std::lock_guard lock(mutex);
    urls.push_back(url);
    if (url.find("discord.com") != std::string::npos) return HttpAnswer{204, ""};
    if (url.find("api.telegram.org") != std::string::npos) {
      return HttpAnswer{401, R"({"ok":false,"error_code":401,"description":"Unauthorized"})"};
    }
    return HttpAnswer{200, "{}"};
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return urls.size();
  }
  std::mutex mutex;
  std::vector<std::string> urls;
};

class ExternalWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { use_key_folder(keys_.path() / "user"); }
  static void use_key_folder(const fs::path& folder) { testing::use_key_folder(folder); }

  // Starts the application with `destinations` as "destinos_externos" and
  // the window open.
  void start(const Json& destinations = Json::object()) {
    tree_.write(kConfigFile, Json{{kSearchKey, {{"destinos_externos", destinations}}}}.dump());
    SuiteTree::write_at(tree_.accounts_file(), R"({"accounts": [{"name": "Off", "enabled": false}]})");
    StartInputs inputs = tree_.inputs();
    inputs.http_client = [client = client_] { return std::make_unique<Forward>(client); };
    app_ = std::make_unique<AppState>(std::move(inputs));
    app_->external.external_window_open = true;
    driver_ = std::make_unique<qv::testing::FrameDriver>([this] { draw_frame(*app_, gui_); }, ImVec2(1040, 900));
    driver_->frame(2);
  }
  std::string text(std::string_view label) const {
    auto found = driver_->probe(label);
    EXPECT_TRUE(found) << label;
    return found ? found->text : std::string();
  }
  Json stored() const { return Json::parse(tree_.read(kConfigFile))[kSearchKey]["destinos_externos"]; }
  StatusLine status() const { return app_->external.external_status; }
  void await_test_result() {
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         app_->external.external_test_running && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(2ms);
      driver_->frame();
    }
    ASSERT_FALSE(app_->external.external_test_running);
  }

  // The factory hands out one fake to every job.
  struct Forward : HttpClient {
    explicit Forward(std::shared_ptr<FakeClient> c) : client(std::move(c)) {}
    Result<HttpAnswer> request(std::string_view m, const std::string& u, const HttpHeaders& h,
                               const std::optional<nlohmann::ordered_json>& b) override {
      return client->request(m, u, h, b);
    }
    std::shared_ptr<FakeClient> client;
  };

  qv::testing::TempDir keys_;
  SuiteTree tree_;
  std::shared_ptr<FakeClient> client_ = std::make_shared<FakeClient>();
  ui::GuiContext gui_ = ui::GuiContext::headless();
  std::unique_ptr<AppState> app_;
  std::unique_ptr<qv::testing::FrameDriver> driver_;
};

TEST_F(ExternalWindowTest, CredentialsAreMaskedUntilShownAndShowingSavesNothing) {
  const Json filled = {{"discord_on", true},         {"discord_webhook", "https://discord.com/api/webhooks/1/abc"},
                       {"telegram_on", true},        {"telegram_token", "123:ABC"},
                       {"telegram_chat", "-1001"},   {"whatsapp_on", true},
                       {"whatsapp_mode", "callmebot"}, {"whatsapp_to", "5511"},
                       {"whatsapp_apikey", "998877"}, {"whatsapp_token", "EAAtoken"},
                       {"whatsapp_phone_id", "777"}};
  start(filled);
  const std::string before = tree_.read(kConfigFile);
  const struct {
    const char* label;
    std::string value;
    bool masked;
  } kFields[] = {
      {"Webhook URL", "https://discord.com/api/webhooks/1/abc", true},
      {"Bot token", "123:ABC", true},
      {"Chat id", "-1001", false},
      {"Your number", "5511", false},
      {"API key", "998877", true},
  };
  for (const auto& f : kFields) {
    EXPECT_EQ(text(f.label), f.masked ? std::string(f.value.size(), '*') : f.value) << f.label;
  }
  // The Cloud API's fields replace CallMeBot's when it is chosen, a change.
  ASSERT_TRUE(driver_->click("Service"));
  driver_->frame();
  ASSERT_TRUE(driver_->click("WhatsApp Cloud API (Meta)##choice"));
  driver_->frame(2);
  EXPECT_FALSE(driver_->probe("API key"));
  EXPECT_EQ(text("Access token"), "********");
  EXPECT_EQ(text("Phone number id"), "777");
  EXPECT_EQ(text("Send to"), "5511");
  EXPECT_EQ(stored()["whatsapp_mode"], "cloud");
  const std::string after_mode = tree_.read(kConfigFile);
  EXPECT_NE(after_mode, before);

  ASSERT_TRUE(driver_->click("show keys and tokens"));
  driver_->frame(2);
  EXPECT_EQ(text("Webhook URL"), "https://discord.com/api/webhooks/1/abc");
  EXPECT_EQ(text("Access token"), "EAAtoken");
  EXPECT_EQ(tree_.read(kConfigFile), after_mode) << "toggling the switch saves nothing";
}

TEST_F(ExternalWindowTest, TheExampleFollowsTheTemplate) {
  start();
  EXPECT_EQ(text("{k} realm, {x} {y} coordinates, {marches} marches.  Example: Mercenary Exchange K12 X:216 Y:232 (2 march(es))"),
            "{k} realm, {x} {y} coordinates, {marches} marches.  Example: Mercenary Exchange K12 X:216 Y:232 (2 march(es))");
  ASSERT_TRUE(driver_->type("Text", "K{k} at {x},{y}"));
  driver_->frame(2);
  EXPECT_TRUE(driver_->probe("{k} realm, {x} {y} coordinates, {marches} marches.  Example: K12 at 216,232"));
  EXPECT_EQ(stored()["template"], "K{k} at {x},{y}");
}

TEST_F(ExternalWindowTest, ATestIsRefusedWithEverythingOffOrWithProblems) {
  start();
  ASSERT_TRUE(driver_->click("Send test message"));
  driver_->frame(2);
  EXPECT_EQ(status(), (StatusLine{"Turn on at least one destination first.", colours::kAmber}));
  EXPECT_TRUE(stored().is_object()) << "the form is saved first";
  EXPECT_EQ(stored()["discord_on"], false);

  ASSERT_TRUE(driver_->click("Telegram"));
  driver_->frame();
  ASSERT_TRUE(driver_->type("Bot token", "nonsense"));
  driver_->frame(2);
  ASSERT_TRUE(driver_->click("Send test message"));
  driver_->frame(2);
  EXPECT_EQ(status(), (StatusLine{"Telegram: the bot token looks like 908172:QRS... (from @BotFather)\n"
                                  "Telegram: the chat id is missing (a group id starts with -100)",
                                  colours::kRed}));
  EXPECT_FALSE(app_->external.external_test_running);
  EXPECT_EQ(client_->count(), 0u);
}

TEST_F(ExternalWindowTest, ATestReportsEachDestinationInOrder) {
  start({{"discord_on", true},
         {"discord_webhook", "https://discord.com/api/webhooks/1/abc"},
         {"telegram_on", true},
         {"telegram_token", "123:ABC"},
         {"telegram_chat", "-1001"}});
  ASSERT_TRUE(driver_->click("Send test message"));
  driver_->frame();
  await_test_result();
  const StatusLine line = status();
  EXPECT_EQ(line.colour, colours::kRed);
  EXPECT_TRUE(line.text.starts_with("test: Discord ✔ (")) << line.text;
  EXPECT_TRUE(line.text.ends_with(" ms) | Telegram ✖ HTTP 401: Unauthorized")) << line.text;
  EXPECT_EQ(client_->count(), 2u);
  // Logged too (among the window watcher's lines, whenever they come).
  const auto& lines = app_->log_lines.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& l) { return l.substr(l.find("] ") + 2) == line.text; }));
}

TEST_F(ExternalWindowTest, ASaveThatCannotSealShowsRedAndWritesNothing) {
  start({{"telegram_chat", "-1001"}});
  ASSERT_TRUE(driver_->click("Telegram"));
  driver_->frame();
  // Sealing fails only through a key file; Windows keeps none, so there
  // only the unwritable file below is checked.
  if constexpr (testing::kKeyIsAFile) {
    const std::string before = tree_.read(kConfigFile);
    const fs::path broken = keys_.path() / "broken";
    SuiteTree::write_at(broken / "quelvane" / "secret.key", "short");
    use_key_folder(broken);
    ASSERT_TRUE(driver_->type("Bot token", "123:SECRETTOKEN"));
    driver_->frame(2);
    EXPECT_EQ(status().colour, colours::kRed);
    EXPECT_TRUE(status().text.starts_with("could not save the destinations: \"telegram_token\" could not be sealed"))
        << status().text;
    EXPECT_EQ(status().text.find("SECRETTOKEN"), std::string::npos);
    EXPECT_EQ(tree_.read(kConfigFile), before);
    {
      std::lock_guard lock(app_->external.shared_external_destinations->mutex);
      EXPECT_EQ(app_->external.shared_external_destinations->value.telegram_token, "123:SECRETTOKEN")
          << "the posters still take the form";
    }
  }

  // A config.json that cannot be written (a folder in its place) is red too.
  use_key_folder(keys_.path() / "user");
  fs::remove(tree_.module() / kConfigFile);
  fs::create_directories(tree_.module() / kConfigFile / "in-the-way");
  ASSERT_TRUE(driver_->type("Chat id", "-1002"));
  driver_->frame(2);
  EXPECT_EQ(status().colour, colours::kRed);
  EXPECT_TRUE(status().text.starts_with("could not save the destinations: ")) << status().text;
  EXPECT_EQ(status().text.find("SECRETTOKEN"), std::string::npos);
}

TEST_F(ExternalWindowTest, ACredentialThatDoesNotOpenSurvivesOtherEditsUntilRetyped) {
  const auto sealed = testing::sealed_elsewhere("123:ABC", keys_.path() / "someone-else", keys_.path() / "user");
  ASSERT_TRUE(sealed);
  start({{"telegram_on", true}, {"telegram_token", *sealed}, {"telegram_chat", "-1001"}});
  ASSERT_EQ(app_->external.warnings.size(), 1u);
  const auto warning = driver_->probe("external warning");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->colour, colours::kAmber);
  EXPECT_TRUE(warning->text.find("\"telegram_token\" could not be opened") != std::string::npos) << warning->text;

  ASSERT_TRUE(driver_->type("Text", "K{k}"));
  driver_->frame(2);
  EXPECT_EQ(stored()["template"], "K{k}");
  EXPECT_EQ(stored()["telegram_token"], *sealed) << "an edit elsewhere keeps the stored token";

  ASSERT_TRUE(driver_->type("Bot token", "456:DEF"));
  driver_->frame(2);
  const auto opened = platform::unprotect_secret(stored()["telegram_token"].get<std::string>());
  EXPECT_EQ(opened.text, "456:DEF");
  EXPECT_FALSE(driver_->probe("external warning"));
}

}  // namespace
}  // namespace qv::muster
