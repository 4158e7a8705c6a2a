// The capture against the real headless chromium and the local game: a
// started stand-in, a browser showing its game page, and a capture of the
// tab that records into a temporary folder. Header only: each browser test
// program of the capture includes it.
#pragma once
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qv/game/capture.hpp"
#include "qv/testing/chromium_harness.hpp"
#include "qv/testing/game_standin.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::game {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kWait = 30s;

template <class Condition>
inline bool wait_until(Condition condition, std::chrono::milliseconds timeout = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

inline std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& item : object.items()) out.push_back(item.key());
  return out;
}

class CaptureBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::GameStandinOptions options;
    options.login_variant = testing::LoginVariant::already_authenticated;
    options.page_interval = 300ms;
    options.realm_hosts = {{5, 2}, {7, 3}};
    auto standin = testing::GameStandin::start(options);
    ASSERT_TRUE(standin) << standin.error();
    standin_ = std::move(*standin);

    testing::ChromiumOptions browser_options;
    browser_options.game_port = standin_->port();
    browser_options.start_url = standin_->game_url();
    auto browser = testing::ChromiumHarness::start(browser_options);
    ASSERT_TRUE(browser) << browser.error();
    browser_ = std::move(*browser);

    dir_ = temp_.path();

    CaptureConfig config;
    config.port = browser_->port();
    config.log_folder = dir_ / "logs";
    config.realm_host_pattern = standin_->realm_host_pattern();
    config.game_url = standin_->game_url();
    config.level_sink = [this](const std::string& level, const std::string& message) {
      std::lock_guard lock(messages_mutex_);
      messages_.push_back(level + ": " + message);
    };
    capture_ = TrafficCapture::create(config);
  }

  void TearDown() override {
    if (capture_) capture_->stop();
    browser_.reset();
    standin_.reset();
  }

  // Starts the capture and waits for the page's first map request.
  void start_and_wait_for_map_request(bool record) {
    ASSERT_TRUE(capture_->start("conta 9222/x", record)) << joined_messages();
    ASSERT_TRUE(wait_until([&] { return capture_->last_request(312).has_value(); })) << joined_messages();
  }

  json eval(const std::string& expression) {
    auto value = capture_->evaluate(expression, 10s);
    EXPECT_TRUE(value) << expression << ": " << value.error().message;
    return value ? json(*value) : json();
  }

  std::string joined_messages() {
    std::lock_guard lock(messages_mutex_);
    std::string out;
    for (const auto& m : messages_) out += m + "\n";
    return out;
  }

  bool has_message(const std::string& text) {
    std::lock_guard lock(messages_mutex_);
    return std::find(messages_.begin(), messages_.end(), text) != messages_.end();
  }

  std::unique_ptr<testing::GameStandin> standin_;
  std::unique_ptr<testing::ChromiumHarness> browser_;
  std::shared_ptr<TrafficCapture> capture_;
  qv::testing::TempDir temp_;
  fs::path dir_;
  std::mutex messages_mutex_;
  std::vector<std::string> messages_;
};

}  // namespace qv::game
