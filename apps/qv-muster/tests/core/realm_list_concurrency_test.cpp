// Several window workers taking realms from one queue at once.
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qv/base/fake_clock.hpp"
#include "search/realm_list.hpp"

namespace qv::muster {
namespace {

// Each worker gives every realm it takes back once (as a failed sweep
// does) and finishes it the second time; fixed realms fall due again while
// they work. Every realm must be swept to the end exactly once, the fixed
// ones once per due time they were queued, and the queue must end empty.
TEST(RealmQueueConcurrency, WorkersShareTheQueueWithoutLosingARealm) {
  std::vector<std::int64_t> realms;
  for (std::int64_t realm = 1; realm <= 400; ++realm) realms.push_back(realm);
  FakeClock clock;
  auto schedule = std::make_shared<FixedRealmSchedule>(std::vector<std::int64_t>{1000, 1001}, nullptr, 1.0, clock);
  std::mutex mutex;
  std::map<std::int64_t, int> queued;  // Times each fixed realm was announced.
  RealmQueue queue(realms, schedule, [&](const std::vector<std::int64_t>& fixed) {
    std::lock_guard lock(mutex);
    for (const auto realm : fixed) ++queued[realm];
  });

  std::map<std::int64_t, int> finished;
  std::vector<std::jthread> workers;
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      std::map<std::int64_t, bool> given_back;
      while (const auto realm = queue.next()) {
        clock.advance(std::chrono::milliseconds(30));
        if (!given_back[*realm] && *realm < 1000) {
          given_back[*realm] = true;
          queue.give_back(*realm);
          continue;
        }
        queue.finish(*realm);
        std::lock_guard lock(mutex);
        ++finished[*realm];
      }
    });
  }
  workers.clear();

  for (const auto realm : realms) EXPECT_EQ(finished[realm], 1) << realm;
  EXPECT_EQ(finished[1000], queued[1000]);
  EXPECT_EQ(finished[1001], queued[1001]);
  EXPECT_GE(queued[1000], 1);
  EXPECT_TRUE(queue.drain().empty());
  EXPECT_EQ(queue.not_pending_or_in_flight(std::vector<std::int64_t>{1, 400, 1000}).size(), 3u);
}

}  // namespace
}  // namespace qv::muster
