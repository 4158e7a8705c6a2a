// Posters send houses while the user saves new destinations: each send
// works from one whole copy of the settings (never a mix of old and new),
// and the agent is shared by every thread.
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "publishing/external/external_poster.hpp"

namespace qv::muster {
namespace {

// Records each Discord webhook and message it is sent; always answers 204.
class CountingClient : public HttpClient {
 public:
  Result<HttpAnswer> request(std::string_view, const std::string& url, const HttpHeaders&,
                             const std::optional<nlohmann::ordered_json>& body) override {
    std::lock_guard lock(mutex_);
    sent_.emplace_back(url, body ? (*body)["content"].get<std::string>() : "");
    return HttpAnswer{204, ""};
  }
  std::vector<std::pair<std::string, std::string>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> sent_;
};

ExternalDestinations version(int n) {
  ExternalDestinations d;
  d.discord_on = true;
  d.discord_webhook = "https://discord.com/api/webhooks/" + std::to_string(n) + "/t";
  d.message_template = "v" + std::to_string(n) + " K{k}";
  return d;
}

TEST(ExternalPosterConcurrency, SendsFromWholeCopiesWhileSettingsAreReplaced) {
  auto shared = std::make_shared<SharedDestinations>();
  shared->value = version(0);
  auto client = std::make_unique<CountingClient>();
  const CountingClient* counting = client.get();
  ExternalPoster poster(shared, std::move(client));

  constexpr int kSendsPerThread = 200;
  std::atomic<bool> saving{true};
  std::thread saver([&] {
    for (int n = 1; saving.load(); n = n % 50 + 1) {
      std::lock_guard lock(shared->mutex);
      shared->value = version(n);
    }
  });
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      HouseRecord house;
      house.k = 9;
      for (int i = 0; i < kSendsPerThread; ++i) {
        EXPECT_TRUE(poster.is_enabled());
        const auto results = poster.send_house(house);
        EXPECT_EQ(results.size(), 1u);
      }
    });
  }
  for (auto& thread : posters) thread.join();
  saving = false;
  saver.join();

  const auto sent = counting->sent();
  ASSERT_EQ(sent.size(), 4u * kSendsPerThread);
  for (const auto& [url, message] : sent) {
    // "https://discord.com/api/webhooks/{n}/t?wait=true" goes with "v{n} K9".
    const std::string n = url.substr(33, url.find('/', 33) - 33);
    EXPECT_EQ(message, "v" + n + " K9") << url;
  }
}

}  // namespace
}  // namespace qv::muster
