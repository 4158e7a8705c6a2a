// Whole auto searches whose windows sweep through the real realm sweep over
// scripted game transports that answer from planted maps: every thread of a
// run is real (workers, request threads, posters).
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "search/auto_search.hpp"
#include "search/sweeper.hpp"
#include "search_fakes.hpp"
#include "sweep_fixtures.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;
using codec::testing::MapWorld;
using testing::ChunkIds;
using testing::FakeDirectory;
using testing::RecordingSink;
using testing::ScriptedTransport;

using HouseKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

HouseKey key_of(const HouseRecord& house) { return {house.k, house.x, house.y}; }

// The maps of every realm, shared by all windows (one game world).
struct World {
  std::map<std::int64_t, MapWorld> realms;

  void plant(std::int64_t realm, std::int64_t chunk, std::int64_t x, std::int64_t y) {
    realms[realm].add_house(chunk, realm, x, y);
    planted.insert({realm, x, y});
  }
  std::set<HouseKey> planted;
};

// A game window whose sweeps run sweep_realm over a scripted transport that
// answers from the map of the window's current realm.
class SweepingWindow : public SearchWindow {
 public:
  SweepingWindow(std::string label, const World& world, Clock& clock,
                 std::function<void(std::size_t nth_request)> on_request = {})
      : label_(std::move(label)),
        transport_(std::make_shared<ScriptedTransport>([this, &world, on_request](const ChunkIds& ids) {
          const std::size_t nth = requests_.fetch_add(1) + 1;
          if (on_request) on_request(nth);
          const std::int64_t realm = current_realm_.load();
          static const MapWorld kEmpty;
          auto it = world.realms.find(realm);
          return testing::world_answer(it == world.realms.end() ? kEmpty : it->second, ids, realm);
        })),
        control_(transport_, {}, clock) {}

  std::string label() const override { return label_; }
  bool is_ready() const override { return ready_.load(); }
  bool take_ready() override { return ready_.exchange(false); }
  bool is_busy() const override { return false; }
  void set_busy(bool) override {}
  std::string page_problem() const override { return transport_->page_problem(); }
  void set_current_realm(std::optional<std::int64_t> realm) override { current_realm_.store(realm.value_or(0)); }
  SweepProgress sweep_realm(const SweepRequest& request) override {
    return muster::sweep_realm(control_, request);
  }
  void request_stop() override { control_.cancel(); }
  bool reload(StopFlag) override { return true; }
  PostOutcome post_house(std::int64_t k, std::int64_t x, std::int64_t y, const std::vector<std::string>& chats,
                         StopFlag) override {
    {
      std::lock_guard lock(mutex_);
      posts_.push_back({k, x, y});
    }
    PostOutcome outcome;
    for (const auto& chat : chats) outcome.posted.push_back(PostedEntry{.ms = 3, .name = chat, .route = "socket"});
    outcome.any_posted = !chats.empty();
    return outcome;
  }
  std::vector<FailedChat> resolve_chats(const std::vector<std::string>&, StopFlag) override { return {}; }
  bool network_alive() const override { return true; }

  std::vector<HouseKey> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  std::size_t requests() const { return requests_.load(); }

 private:
  const std::string label_;
  std::atomic<bool> ready_{true};
  std::atomic<std::int64_t> current_realm_{0};
  std::atomic<std::size_t> requests_{0};
  const std::shared_ptr<ScriptedTransport> transport_;
  SweepControl control_;

  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::vector<HouseKey> posts_;
};

class AutoSearchSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    history_ = std::make_shared<PostHistory>(dir_ / "publicadas.json", clock_);
    options_.chats = {"houses"};
    options_.pause = Millis(0);
    options_.batch = 40;
    options_.base = 10;
    options_.count = 4;  // 9, 11, 8, 12.
    options_.fixed = {40};
    options_.max_marches = 3;
  }

  FakeClock clock_;
  qv::testing::TempDir dir_;
  std::shared_ptr<PostHistory> history_;
  std::shared_ptr<std::atomic<bool>> chat_switch_ = std::make_shared<std::atomic<bool>>(true);
  RecordingSink sink_;
  SearchOptions options_;
};

TEST_F(AutoSearchSweepTest, EveryPlantedHouseIsPostedExactlyOnce) {
  World world;
  world.plant(9, 3, 100, 101);
  world.plant(9, 1200, 102, 103);
  world.plant(11, 0, 110, 111);
  world.plant(11, 2499, 112, 113);
  world.plant(8, 640, 80, 81);
  world.plant(12, 77, 120, 121);
  world.plant(40, 1999, 400, 401);
  world.realms[11].add_house(1500, 11, 110, 111);  // The same house seen in two chunks.

  for (std::uint64_t parallel : {1u, 4u}) {
    SCOPED_TRACE(parallel);
    sink_.clear();
    history_->clear();
    options_.parallel = parallel;
    options_.cycles = 2;
    auto a = std::make_shared<SweepingWindow>("A", world, clock_);
    auto b = std::make_shared<SweepingWindow>("B", world, clock_);
    auto context = SearchContext::create({a, b}, std::make_shared<FakeDirectory>(), nullptr, history_,
                                         sink_.sink(), chat_switch_, clock_);
    context->set_posting_windows({a, b});
    ASSERT_TRUE(context->begin_run());
    const SearchSummary summary = auto_search_scope(*context, options_);

    std::map<HouseKey, int> posted;
    for (const auto& post : a->posts()) ++posted[post];
    for (const auto& post : b->posts()) ++posted[post];
    std::set<HouseKey> posted_keys;
    for (const auto& [key, times] : posted) {
      EXPECT_EQ(times, 1) << "a house was posted more than once";
      posted_keys.insert(key);
    }
    EXPECT_EQ(posted_keys, world.planted);
    std::set<HouseKey> announced;
    for (const auto& event : sink_.of<SweepEvent::Posted>()) {
      EXPECT_TRUE(announced.insert(key_of(event.house)).second);
    }
    EXPECT_EQ(announced, world.planted);

    const std::size_t houses = world.planted.size();
    EXPECT_EQ(summary.cycles, 2u);
    EXPECT_EQ(summary.realms, 10u);
    EXPECT_EQ(summary.houses, 2 * houses) << "each cycle finds every house once";
    EXPECT_EQ(summary.posted, houses);
    EXPECT_EQ(summary.skipped, houses) << "the second sighting is inside the repost window";
    EXPECT_EQ(summary.failures, 0u);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(a->requests() + b->requests(), 10u * 63u) << "40 ids a request, 2500 chunks a realm";
    EXPECT_FALSE(context->is_running());
    ASSERT_NE(sink_.events().back().as<SweepEvent::Finished>(), nullptr);
  }
}

TEST_F(AutoSearchSweepTest, AStopDuringARequestLetsThatRequestFinish) {
  World world;
  world.plant(9, 170, 90, 91);   // In the fifth request (ids 160 to 199).
  world.plant(9, 2000, 92, 93);  // Never asked for.
  options_.parallel = 1;
  options_.cycles = 1;
  options_.fixed.clear();  // Realm 9 is the first swept.
  std::shared_ptr<SearchContext> context;
  auto a = std::make_shared<SweepingWindow>("A", world, clock_, [&](std::size_t nth) {
    if (nth == 5) context->stop();
  });
  context = SearchContext::create({a}, std::make_shared<FakeDirectory>(), nullptr, history_, sink_.sink(),
                                  chat_switch_, clock_);
  ASSERT_TRUE(context->begin_run());
  const SearchSummary summary = auto_search_scope(*context, options_);

  EXPECT_EQ(a->requests(), 5u) << "no request after the stop";
  EXPECT_EQ(summary.houses, 1u) << "the answer of the request under way was still read";
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(sink_.count<SweepEvent::RealmFinished>(), 0u);
  EXPECT_DOUBLE_EQ(history_->remaining_wait(9, 90, 91), 0.0) << "the dropped post left no entry";
  ASSERT_NE(sink_.events().back().as<SweepEvent::Finished>(), nullptr);
}

}  // namespace
}  // namespace qv::muster
