#include "qv/codec/decoder.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "hex.hpp"
#include "qv/codec/encoder.hpp"

namespace qv::codec {
namespace {

constexpr Int kU64Max = Int(std::numeric_limits<std::uint64_t>::max());

PackValue ext(Int type, Bytes data) {
  Map map;
  map.insert_or_assign("__ext__", type);
  map.insert_or_assign("data", std::move(data));
  return map;
}

Map map_of(std::vector<std::pair<std::string, PackValue>> entries) {
  Map map;
  for (auto& [key, value] : entries) map.insert_or_assign(key, value);
  return map;
}

struct ValueCase {
  const char* bytes;
  PackValue expected;
};

TEST(DecodeValue, ReadsEveryFormatLittleEndian) {
  const std::vector<ValueCase> cases = {
      {"00", Int(0)},
      {"7f", Int(127)},
      {"e0", Int(-32)},
      {"ff", Int(-1)},
      {"cc ff", Int(255)},
      {"cd 34 12", Int(4660)},
      {"ce 78 56 34 12", Int(0x12345678)},
      {"cf ff ff ff ff ff ff ff ff", kU64Max},
      {"cf 00 00 00 00 00 00 00 80", Int(1) << 63},
      {"d0 80", Int(-128)},
      {"d1 00 80", Int(-32768)},
      {"d2 00 00 00 80", Int(-2147483648LL)},
      {"d3 ff ff ff ff ff ff ff ff", Int(-1)},
      {"d3 00 00 00 00 00 00 00 80", Int(std::numeric_limits<std::int64_t>::min())},
      {"cb 00 00 00 00 00 00 f8 3f", 1.5},
      {"ca 00 00 c0 3f", 1.5},
      {"ca cd cc cc 3d", static_cast<double>(0.1f)},
      {"c0", Nil{}},
      {"c2", false},
      {"c3", true},
      {"a0", ""},
      {"a3 61 62 63", "abc"},
      {"d9 01 61", "a"},
      {"da 01 00 61", "a"},
      {"db 01 00 00 00 61", "a"},
      {"c4 00", Bytes{}},
      {"c4 02 00 ff", Bytes{0x00, 0xff}},
      {"c5 01 00 41", Bytes{0x41}},
      {"c6 01 00 00 00 41", Bytes{0x41}},
      {"90", Array{}},
      {"92 01 a1 61", Array{Int(1), "a"}},
      {"dc 02 00 01 02", Array{Int(1), Int(2)}},
      {"dd 01 00 00 00 c0", Array{Nil{}}},
      {"80", Map{}},
      {"de 01 00 a1 61 01", map_of({{"a", Int(1)}})},
      {"df 01 00 00 00 a1 61 01", map_of({{"a", Int(1)}})},
      // A repeated key keeps its first place and its last value.
      {"83 a1 6b 01 a1 6a 03 a1 6b 02", map_of({{"k", Int(2)}, {"j", Int(3)}})},
      // Keys of other kinds become their text rendering.
      {"81 05 c3", map_of({{"5", true}})},
      {"82 c0 01 92 01 02 02", map_of({{"None", Int(1)}, {"[1, 2]", Int(2)}})},
      // Extensions become {"__ext__": type, "data": bytes}.
      {"d4 07 2a", ext(7, {0x2a})},
      {"d5 ff 01 02", ext(255, {0x01, 0x02})},
      {"c7 02 05 41 42", ext(5, {0x41, 0x42})},
      {"c8 00 00 05", ext(5, {})},
      {"c9 01 00 00 00 05 41", ext(5, {0x41})},
      // Invalid UTF-8 is replaced sequence by sequence.
      {"a2 c3 28", "\xef\xbf\xbd("},
      {"a1 ff", "\xef\xbf\xbd"},
      {"a3 e2 82 28", "\xef\xbf\xbd("},
      {"a2 ed a0", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a2 c0 80", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a4 f0 9f 98 80", "\xf0\x9f\x98\x80"},
      {"a3 e2 82 ac", "\xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    const Bytes bytes = hex(c.bytes);
    PackReader reader(bytes);
    auto value = decode_value(reader);
    ASSERT_TRUE(value) << c.bytes << ": " << value.error();
    EXPECT_EQ(*value, c.expected) << c.bytes;
    EXPECT_EQ(reader.pos, bytes.size()) << c.bytes;
  }
}

struct ErrorCase {
  const char* bytes;
  const char* error;
};

TEST(DecodeValue, FailsWithPositionOfTheFault) {
  const std::vector<ErrorCase> cases = {
      {"", "fim inesperado do buffer em 0"},
      {"c1", "byte de formato desconhecido 0xc1 em 0"},
      {"92 01 c1", "byte de formato desconhecido 0xc1 em 2"},
      {"cd 34", "leitura fora do buffer em 1"},
      {"cb 00 00", "leitura fora do buffer em 1"},
      {"d9", "leitura fora do buffer em 1"},
      {"dc 01", "leitura fora do buffer em 1"},
      {"91 df 01 00 00", "leitura fora do buffer em 2"},
      {"a3 61 62", "string truncada em 1"},
      {"db ff ff ff ff 61", "string truncada em 5"},
      {"c4 05 00", "bin truncado em 2"},
      {"c6 00 00 00 80", "bin truncado em 5"},
      {"d4", "ext truncado em 1"},
      {"c7 01", "ext truncado em 2"},
      {"92 01", "fim inesperado do buffer em 2"},
      {"81 a1 6b", "fim inesperado do buffer em 3"},
      // A huge declared count fails when the bytes run out.
      {"dc ff ff", "fim inesperado do buffer em 3"},
      {"dd ff ff ff ff c0 c0", "fim inesperado do buffer em 7"},
      {"df ff ff ff ff", "fim inesperado do buffer em 5"},
  };
  for (const auto& c : cases) {
    const Bytes bytes = hex(c.bytes);
    PackReader reader(bytes);
    auto value = decode_value(reader);
    ASSERT_FALSE(value) << c.bytes;
    EXPECT_EQ(value.error(), c.error) << c.bytes;
  }
}

TEST(DecodeValue, PositionsCountFromTheStartOfTheBytes) {
  const Bytes bytes = hex("ff ff ff cd 34 12 cd 34");
  PackReader reader(bytes, 3);
  auto first = decode_value(reader);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, PackValue(Int(4660)));
  EXPECT_EQ(reader.pos, 6u);
  auto second = decode_value(reader);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "leitura fora do buffer em 7");
}

TEST(DecodeValue, ShortExtensionKeepsWhatIsThereAndEndsTheReader) {
  const Bytes bytes = hex("d7 07 41");
  PackReader reader(bytes);
  auto value = decode_value(reader);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(*value, ext(7, {0x41}));
  EXPECT_EQ(reader.pos, 10u);
  auto next = decode_value(reader);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error(), "fim inesperado do buffer em 10");
}

TEST(DecodeValue, NestingStopsAtDepth64) {
  auto nested = [](int arrays) {
    Bytes bytes(static_cast<std::size_t>(arrays), 0x91);
    bytes.push_back(0x01);
    return bytes;
  };
  const Bytes deepest_allowed = nested(64);
  PackReader ok_reader(deepest_allowed);
  auto ok = decode_value(ok_reader);
  ASSERT_TRUE(ok) << ok.error();
  const PackNode* inner = &ok->root();
  for (int i = 0; i < 64; ++i) inner = &inner->if_array()->front();
  EXPECT_EQ(*inner, PackValue(Int(1)));

  const Bytes too_deep = nested(65);
  PackReader reader(too_deep);
  auto value = decode_value(reader);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "aninhamento demais em 65");

  // Maps count as nesting too: the key of the 65th map is the first value
  // read at depth 65.
  Bytes maps;
  for (int i = 0; i < 65; ++i) {
    maps.push_back(0x81);
    maps.push_back(0x00);
  }
  maps.push_back(0x01);
  PackReader map_reader(maps);
  auto map_value = decode_value(map_reader);
  ASSERT_FALSE(map_value);
  EXPECT_EQ(map_value.error(), "aninhamento demais em 129");
}

TEST(DecodeValue, NestedContainerKeysCannotBlowUp) {
  // A map whose key is a map whose key is a map ... around the text "\":
  // every level quotes the one below and doubles its backslashes.
  auto nested_keys = [](std::size_t levels) {
    Bytes bytes(levels + 1, 0x81);
    bytes.push_back(0xa1);
    bytes.push_back(0x5c);
    bytes.insert(bytes.end(), levels + 1, 0xc0);
    return bytes;
  };
  const Bytes shallow = nested_keys(1);
  PackReader ok_reader(shallow);
  auto ok = decode_value(ok_reader);
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_EQ(ok->root().if_map()->size(), 1u);
  EXPECT_EQ(ok->root().if_map()->entries()[0].key, R"({'\\': None})");

  // The key seven levels above the text is the first one to render far
  // beyond its size; with 40 levels it starts at byte 34.
  const Bytes hostile = nested_keys(40);
  PackReader reader(hostile);
  auto value = decode_value(reader);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), "chave grande demais em 34");

  // A format fault anywhere in the value, even after the oversized key,
  // decides the error; without one the key's error stands.
  for (const auto& [last, error] : {std::pair{0x01, "chave grande demais em 35"},
                                    std::pair{0xc1, "byte de formato desconhecido 0xc1 em 85"}}) {
    Bytes wrapped = hex("92");
    for (std::uint8_t b : hostile) wrapped.push_back(b);
    wrapped.push_back(static_cast<std::uint8_t>(last));
    PackReader wrapped_reader(wrapped);
    auto wrapped_value = decode_value(wrapped_reader);
    ASSERT_FALSE(wrapped_value);
    EXPECT_EQ(wrapped_value.error(), error);
  }
}

TEST(DecodeValue, LargeMapKeepsKeysUniqueInFirstOrder) {
  Map map;
  for (int i = 0; i < 300; ++i) map.insert_or_assign("k" + std::to_string(i), Int(i));
  auto bytes = encode_value(map);
  ASSERT_TRUE(bytes);
  // Append a repeat of k5 with a new value and fix the entry count.
  Bytes repeated = *bytes;
  ASSERT_EQ(repeated[0], 0xde);
  repeated[1] = 45;  // 301 entries, little-endian 0x012d
  repeated[2] = 1;
  for (std::uint8_t b : hex("a2 6b 35 c3")) repeated.push_back(b);
  PackReader reader(repeated);
  auto value = decode_value(reader);
  ASSERT_TRUE(value) << value.error();
  const NodeMap decoded = *value->root().if_map();
  ASSERT_EQ(decoded.size(), 300u);
  EXPECT_EQ(decoded.entries()[5].key, "k5");
  EXPECT_EQ(decoded.entries()[5].value, PackValue(true));
  EXPECT_EQ(*decoded.find("k299"), PackValue(Int(299)));
  EXPECT_EQ(decoded.find("k300"), nullptr);
}

}  // namespace
}  // namespace qv::codec
