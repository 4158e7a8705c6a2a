#include "qv/codec/encoder.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "hex.hpp"
#include "qv/codec/decoder.hpp"

namespace qv::codec {
namespace {

constexpr Int kU64Max = Int(std::numeric_limits<std::uint64_t>::max());
constexpr Int kI64Min = Int(std::numeric_limits<std::int64_t>::min());

struct EncodeCase {
  PackValue value;
  const char* bytes;  // the whole encoding, or its first bytes when `prefix`
  bool prefix = false;
};

TEST(EncodeValue, WritesTheSmallestFormLittleEndian) {
  Map ext_map;
  ext_map.insert_or_assign("__ext__", Int(7));
  ext_map.insert_or_assign("data", Bytes{0x2a});
  const std::vector<EncodeCase> cases = {
      {Nil{}, "c0"},
      {false, "c2"},
      {true, "c3"},
      {Int(0), "00"},
      {Int(127), "7f"},
      {Int(128), "cc 80"},
      {Int(255), "cc ff"},
      {Int(256), "cd 00 01"},
      {Int(4660), "cd 34 12"},
      {Int(65535), "cd ff ff"},
      {Int(65536), "ce 00 00 01 00"},
      {Int(0xffffffffLL), "ce ff ff ff ff"},
      {Int(0x100000000LL), "cf 00 00 00 00 01 00 00 00"},
      {kU64Max, "cf ff ff ff ff ff ff ff ff"},
      {Int(-1), "ff"},
      {Int(-32), "e0"},
      {Int(-33), "d0 df"},
      {Int(-128), "d0 80"},
      {Int(-129), "d1 7f ff"},
      {Int(-32768), "d1 00 80"},
      {Int(-32769), "d2 ff 7f ff ff"},
      {Int(-2147483648LL), "d2 00 00 00 80"},
      {Int(-2147483649LL), "d3 ff ff ff 7f ff ff ff ff"},
      {kI64Min, "d3 00 00 00 00 00 00 00 80"},
      {1.5, "cb 00 00 00 00 00 00 f8 3f"},
      {"", "a0"},
      {std::string(31, 'x'), "bf 78", true},
      {std::string(32, 'x'), "d9 20 78", true},
      {std::string(255, 'x'), "d9 ff 78", true},
      {std::string(256, 'x'), "da 00 01 78", true},
      {std::string(65536, 'x'), "db 00 00 01 00 78", true},
      {Bytes{}, "c4 00"},
      {Bytes(256, 0), "c5 00 01 00", true},
      {Bytes(65536, 0), "c6 00 00 01 00 00", true},
      {Array{}, "90"},
      {Array(15, Nil{}), "9f c0", true},
      {Array(16, Nil{}), "dc 10 00 c0", true},
      {Array(65536, Nil{}), "dd 00 00 01 00 c0", true},
      {Map{}, "80"},
      // A decoded extension goes back out as the map it decoded to.
      {ext_map, "82 a7 5f 5f 65 78 74 5f 5f 07 a4 64 61 74 61 c4 01 2a"},
  };
  for (const auto& c : cases) {
    auto bytes = encode_value(c.value);
    ASSERT_TRUE(bytes) << c.bytes << ": " << bytes.error();
    const Bytes expected = hex(c.bytes);
    if (c.prefix) {
      ASSERT_GE(bytes->size(), expected.size());
      EXPECT_EQ(to_hex(ByteView(*bytes).first(expected.size())), to_hex(expected));
    } else {
      EXPECT_EQ(to_hex(*bytes), to_hex(expected));
    }
  }
}

TEST(EncodeValue, IntegersOutsideTheFormatFail) {
  const std::vector<std::pair<Int, const char*>> cases = {
      {kU64Max + 1, "inteiro 18446744073709551616 nao cabe no formato"},
      {kI64Min - 1, "inteiro -9223372036854775809 nao cabe no formato"},
  };
  for (const auto& [value, error] : cases) {
    auto bytes = encode_value(value);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), error);
  }
  // The first failure anywhere fails the whole value.
  auto nested = encode_value(Array{Int(1), Array{kU64Max + 1}});
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "inteiro 18446744073709551616 nao cabe no formato");
}

TEST(EncodeValue, DecodesBackToTheSameValue) {
  Map inner;
  inner.insert_or_assign("z", Int(-70000));
  inner.insert_or_assign("a", Array{0.1, -0.0, std::string("caf\xc3\xa9")});
  Map outer;
  outer.insert_or_assign("list", Array{Nil{}, true, kU64Max, kI64Min, Bytes{1, 2, 3}});
  outer.insert_or_assign("inner", inner);
  const PackValue value = Array{outer, Int(42), std::string(300, 'q')};
  auto bytes = encode_value(value);
  ASSERT_TRUE(bytes) << bytes.error();
  PackReader reader(*bytes);
  auto back = decode_value(reader);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, value);
  EXPECT_EQ(reader.pos, bytes->size());
}

}  // namespace
}  // namespace qv::codec
