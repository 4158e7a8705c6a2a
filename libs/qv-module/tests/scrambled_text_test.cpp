#include "qv/module/scrambled_text.hpp"

#include <gtest/gtest.h>

namespace qv::module {
namespace {

constexpr ScrambledText kKey = scramble_string("MCowBQYDK2VwAyEA-test-key-é");

TEST(ScrambledText, RoundTripsAndHidesThePlainText) {
  EXPECT_EQ(unscramble_string(kKey), "MCowBQYDK2VwAyEA-test-key-é");
  const std::string stored(kKey.bytes.begin(), kKey.bytes.begin() + kKey.length);
  EXPECT_EQ(stored.find("MCow"), std::string::npos);
  EXPECT_EQ(unscramble_string(scramble_string("")), "");
}

TEST(ScrambledText, RecordsThatDoNotCheckOutGiveEmptyText) {
  ScrambledText wrong_digest = kKey;
  wrong_digest.digest ^= 1;
  EXPECT_EQ(unscramble_string(wrong_digest), "");

  // Bytes that are not UTF-8 with a matching digest.
  ScrambledText not_utf8 = scramble_string("\xff\xfe");
  EXPECT_EQ(unscramble_string(not_utf8), "");

  // Only 64 bytes are ever read, whatever the stored length says.
  const std::string long_text(64, 'k');
  ScrambledText huge = scramble_string(long_text);
  huge.length = ~0ull;
  EXPECT_EQ(unscramble_string(huge), long_text);
}

}  // namespace
}  // namespace qv::module
