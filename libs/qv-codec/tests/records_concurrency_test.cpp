// Records decoded on one thread and read and freed on another: the records
// of one answer share its document, and the last copy to go frees it,
// whichever thread that is.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "qv/codec/decoder.hpp"
#include "qv/codec/records.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"

namespace qv::codec {
namespace {

bool same_values(NodeList a, NodeList b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

TEST(RecordsAcrossThreads, RecordsMoveBetweenThreadsAndDecodeTheSame) {
  const testing::MapChunkFixture fixture = testing::sample_map_chunk_fixture();
  const std::vector<FrameRecord> expected = split_frames(fixture.answer);
  ASSERT_EQ(expected.size(), 1u);

  // Each producer decodes answers and hands them over; the consumer reads
  // and frees them on its own thread and decodes on it too.
  constexpr int kProducers = 3;
  constexpr int kRounds = 40;
  std::vector<std::vector<FrameRecord>> decoded(kProducers);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kRounds; ++i) {
        auto records = split_frames(fixture.answer);
        for (auto& record : records) decoded[p].push_back(std::move(record));
      }
    });
  }
  for (auto& t : producers) t.join();

  std::vector<std::vector<FrameRecord>> consumer_decoded;
  std::thread consumer([&] {
    for (auto& batch : decoded) {
      for (const auto& record : batch) EXPECT_TRUE(same_values(record.values, expected[0].values));
      batch.clear();
      consumer_decoded.push_back(split_frames(fixture.answer));
    }
  });
  consumer.join();

  for (const auto& records : consumer_decoded) {
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(same_values(records[0].values, expected[0].values));
  }
  // Freed on this thread, decoded on a thread that has ended.
  consumer_decoded.clear();
  EXPECT_TRUE(same_values(split_frames(fixture.answer)[0].values, expected[0].values));
}

}  // namespace
}  // namespace qv::codec
