#include "qv/codec/value_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::codec {
namespace {

TEST(ValueRepr, RendersEveryKind) {
  Map empty_members;
  empty_members.insert_or_assign("a", Array{});
  empty_members.insert_or_assign("b", Map{});
  Map quoted_key;
  quoted_key.insert_or_assign("it's", Int(1));
  const std::vector<std::pair<PackValue, std::string>> cases = {
      {Array{Int(1), Int(-2), 2.0, "it's", Bytes{0x00, 0x41, 0x27}, Nil{}, true},
       R"([1, -2, 2.0, 'it\'s', b'\x00A\'', None, True])"},
      {empty_members, "{'a': [], 'b': {}}"},
      {quoted_key, R"({'it\'s': 1})"},
      {"a\\b", R"('a\\b')"},
      {"a\\'", R"('a\\\'')"},
      {"tab\tand\nnew line", "'tab\tand\nnew line'"},
      {Bytes{0x5c, 0x7e, 0x7f, 0x1f, 0x20, 0xff}, R"(b'\\~\x7f\x1f \xff')"},
      {Bytes{}, "b''"},
      {false, "False"},
      {Int(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {-(Int(1) << 100), "-1267650600228229401496703205376"},
      {Array{Array{}, Array{Int(0)}}, "[[], [0]]"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value_repr(value), text);
}

TEST(ValueText, IsTheTextItselfForTextsOnly) {
  EXPECT_EQ(value_text("it's"), "it's");
  EXPECT_EQ(value_text(Int(5)), "5");
  EXPECT_EQ(value_text(Nil{}), "None");
  EXPECT_EQ(value_text(Array{"a"}), "['a']");
}

TEST(FloatRepr, ShortestRoundTripDigits) {
  const std::vector<std::pair<double, const char*>> cases = {
      {1.0, "1.0"},
      {0.5, "0.5"},
      {2.0, "2.0"},
      {123.0, "123.0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-5"},
      {0.000015, "1.5e-5"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e22, "1e22"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {-2.5, "-2.5"},
      {-1e-7, "-1e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(float_repr(value), text) << text;
  EXPECT_EQ(value_repr(1e16), "1e16");
}

}  // namespace
}  // namespace qv::codec
