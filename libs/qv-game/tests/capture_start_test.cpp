// The capture's start and the end of its connection against a scripted
// DevTools endpoint: a tab that answers nothing cannot hold the start, and
// a recording never outlives its connection.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/game/capture.hpp"
#include "qv/testing/devtools_standin.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::game {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::testing::DevToolsStandin;
using qv::testing::DevToolsStandinOptions;

class CaptureStartTest : public ::testing::Test {
 protected:
  std::shared_ptr<TrafficCapture> capture_for(const DevToolsStandin& standin) {
    CaptureConfig config;
    config.port = standin.port();
    config.log_folder = temp_.path() / "logs";
    config.level_sink = [this](const std::string& level, const std::string& message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(level + ": " + message);
    };
    return TrafficCapture::create(config);
  }

  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // The record types of the capture's one log file, in order.
  std::vector<std::string> record_types() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(temp_.path() / "logs")) {
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) out.push_back(json::parse(line).value("record_type", ""));
    }
    return out;
  }

  qv::testing::TempDir temp_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

// A frozen tab answers none of the set-up commands: the start sends them
// all, in order, and returns at once instead of waiting for each reply.
TEST_F(CaptureStartTest, SetUpOfAFrozenTabDoesNotHoldTheStart) {
  DevToolsStandinOptions options;
  options.answer = [](const json&) { return std::optional<json>(); };
  auto standin = DevToolsStandin::start(options);
  ASSERT_TRUE(standin) << standin.error();
  auto capture = capture_for(**standin);

  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(capture->start("conta_9222", false));
  EXPECT_LT(std::chrono::steady_clock::now() - started, CaptureTimings{}.follow_up_timeout / 2);
  ASSERT_TRUE((*standin)->wait_for_commands(7, 5s));
  EXPECT_EQ((*standin)->methods(),
            (std::vector<std::string>{"Target.setAutoAttach", "Runtime.enable", "Page.enable", "Network.enable",
                                      "Runtime.addBinding", "Page.addScriptToEvaluateOnNewDocument",
                                      "Runtime.evaluate"}));
  EXPECT_TRUE(capture->is_active());
}

// Whether the connection cannot be opened or ends by itself later, the
// recording is closed with its last record; the file is not left open.
TEST_F(CaptureStartTest, RecordingEndsWithItsConnection) {
  {
    DevToolsStandinOptions no_socket;
    no_socket.websocket = false;  // "/json/version" answers, the tab's socket does not
    auto standin = DevToolsStandin::start(no_socket);
    ASSERT_TRUE(standin) << standin.error();
    auto capture = capture_for(**standin);
    EXPECT_FALSE(capture->start("conta_9222", true));
    EXPECT_FALSE(capture->log().recording());
    const auto lines = messages();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("error: Could not connect to the game tab: ")) << lines.back();
    EXPECT_EQ(record_types(), (std::vector<std::string>{"SESSION_START", "SESSION_END"}));
    std::filesystem::remove_all(temp_.path() / "logs");
  }
  auto standin = DevToolsStandin::start();
  ASSERT_TRUE(standin) << standin.error();
  auto capture = capture_for(**standin);
  ASSERT_TRUE(capture->start("conta_9222", true));
  EXPECT_TRUE(capture->log().recording());
  (*standin)->drop_connections();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (capture->log().recording() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(capture->log().recording());
  EXPECT_FALSE(capture->is_active());
  EXPECT_EQ(record_types(), (std::vector<std::string>{"SESSION_START", "SESSION_END"}));
}

}  // namespace
}  // namespace qv::game
