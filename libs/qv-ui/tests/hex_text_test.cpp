#include "qv/ui/hex_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qv::ui {
namespace {

struct HexCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::string before;
  std::string after;
};

TEST(HexText, AppendsTwoLowercaseDigitsPerByte) {
  const HexCase kCases[] = {
      {"empty input appends nothing", {}, "keep", "keep"},
      {"zero and 255 keep the leading zero", {0x00, 0xff}, "", "00ff"},
      {"high digit first, lowercase", {0x0a, 0xb1, 0x10}, "", "0ab110"},
      {"appends after existing text", {0x7f}, "sha:", "sha:7f"},
  };
  for (const auto& c : kCases) {
    std::string text = c.before;
    hex_text(c.bytes, text);
    EXPECT_EQ(text, c.after) << c.name;
  }
}

}  // namespace
}  // namespace qv::ui
