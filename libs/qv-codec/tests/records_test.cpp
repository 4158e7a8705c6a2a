#include "qv/codec/records.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "hex.hpp"
#include "qv/codec/decoder.hpp"
#include "qv/codec/testing/map_chunk_builder.hpp"
#include "qv/codec/value_text.hpp"

namespace qv::codec {
namespace {

void put_u32(Bytes& out, std::size_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A record with correct lengths around `header` (hex of the header values)
// and `body`.
Bytes raw_record(std::string_view header, const Bytes& body = {}) {
  const Bytes h = hex(header);
  Bytes out;
  put_u32(out, 8 + h.size() + body.size());
  put_u32(out, 8 + h.size());
  out.insert(out.end(), h.begin(), h.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A bundle: first header value [2, 0], the skipped value nil, then `inner`.
Bytes bundle(const Bytes& inner) {
  Bytes out;
  put_u32(out, 8 + 4 + inner.size());
  put_u32(out, 8 + 4);
  for (std::uint8_t b : hex("92 02 00 c0")) out.push_back(b);
  out.insert(out.end(), inner.begin(), inner.end());
  return out;
}

// A record outlives the payload it was split from and the other records of
// its answer: its values, tag and body are still readable from it alone
// (the address sanitizer build checks that nothing of them was freed).
TEST(SplitFrames, ARecordKeepsWhatItReadsAlive) {
  FrameRecord kept;
  {
    auto payload = std::make_unique<Bytes>(
        join({raw_record("92 01 a1 74 a5 68 65 6c 6c 6f 92 c3 a0", hex("62 6f 64 79")), raw_record("92 05 c0")}));
    auto records = split_frames(*payload);
    ASSERT_EQ(records.size(), 2u);
    kept = records.front();
    payload.reset();
  }
  ASSERT_NE(kept.tag, nullptr);
  EXPECT_EQ(*kept.tag, PackValue("t"));
  EXPECT_EQ(to_values(kept.values), (std::vector<PackValue>{"hello", Array{true, ""}}));
  EXPECT_EQ(value_repr(kept.values[1]), "[True, '']");
  EXPECT_EQ(to_hex(kept.body), "62 6f 64 79");
}

TEST(SplitFrames, WorkedMapRequest) {
  const Bytes bytes = hex("14 00 00 00 14 00 00 00 92 cd 38 01 07 94 91 11 91 00 90 90");
  // The builder writes the very same bytes.
  EXPECT_EQ(to_hex(testing::map_request_record(7, {17})), to_hex(bytes));
  const auto records = split_frames(bytes);
  ASSERT_EQ(records.size(), 1u);
  const FrameRecord& r = records[0];
  EXPECT_EQ(r.route, Int(312));
  EXPECT_EQ(to_value(r.tag), PackValue(Int(7)));
  ASSERT_EQ(r.values.size(), 1u);
  EXPECT_EQ(r.values[0], testing::map_request_value({17}));
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.offset, 0u);
  EXPECT_EQ(r.length, 20u);
}

// Bodies keep the payload's bytes alive: the handed-over payload itself,
// never a copy of it, and a copy of a borrowed one only when a body has bytes.
TEST(SplitFrames, BodiesShareThePayload) {
  auto payload = std::make_shared<const Bytes>(
      join({raw_record("92 05 01", hex("aa bb")), raw_record("92 06 02", hex("cc"))}));
  const std::uint8_t* first_byte = payload->data();
  std::vector<FrameRecord> records = split_shared_frames(std::move(payload));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].body.data(), first_byte + 11);
  EXPECT_EQ(records[1].body.data(), first_byte + 13 + 11);
  const SharedBytes kept = records[1].body;
  records.clear();
  EXPECT_EQ(to_hex(kept), "cc");
  EXPECT_EQ(kept, hex("cc"));
}

TEST(SplitFrames, LengthsAndLeftovers) {
  EXPECT_TRUE(split_frames({}).empty());
  EXPECT_TRUE(split_frames(hex("14 00 00 00 14 00 00")).empty());

  const Bytes first = raw_record("92 05 01 a1 61", hex("aa bb"));
  const Bytes second = raw_record("92 06 02");
  const auto two = split_frames(join({first, second, hex("01 02 03 04 05 06 07")}));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].offset, 0u);
  EXPECT_EQ(two[0].route, Int(5));
  EXPECT_EQ(to_values(two[0].values), std::vector<PackValue>{"a"});
  EXPECT_EQ(to_hex(two[0].body), "aa bb");
  EXPECT_EQ(two[1].offset, first.size());
  EXPECT_EQ(two[1].route, Int(6));
  EXPECT_EQ(two[1].length, second.size());

  // A record length of 0, or one reaching past the end, takes the rest.
  for (const char* length : {"00 00 00 00", "ff 00 00 00"}) {
    Bytes damaged = join({hex(length), hex("0b 00 00 00 92 05 01"), hex("cc dd"), second});
    const auto records = split_frames(damaged);
    ASSERT_EQ(records.size(), 1u) << length;
    EXPECT_EQ(records[0].length, damaged.size());
    EXPECT_EQ(records[0].body.size(), damaged.size() - 11);
  }

  // A header length below 8 or past the record makes it all header.
  for (const char* header : {"03 00 00 00", "40 00 00 00"}) {
    const Bytes damaged = join({hex("0d 00 00 00"), hex(header), hex("92 05 01 a1 61")});
    const auto records = split_frames(damaged);
    ASSERT_EQ(records.size(), 1u) << header;
    EXPECT_TRUE(records[0].body.empty());
    EXPECT_EQ(to_values(records[0].values), std::vector<PackValue>{"a"});
    EXPECT_FALSE(records[0].error);
  }
}

TEST(SplitFrames, RouteAndTagFromTheFirstHeaderValue) {
  struct Case {
    const char* header;
    std::optional<Int> route;
    std::optional<PackValue> tag;
  };
  const std::vector<Case> cases = {
      {"92 c3 05", Int(1), PackValue(Int(5))},
      {"93 cd 38 01 a1 74 c0", Int(312), PackValue("t")},
      {"91 cd 38 01", std::nullopt, std::nullopt},
      {"92 a1 61 05", std::nullopt, std::nullopt},
      {"a3 61 62 63", std::nullopt, std::nullopt},
      {"81 a1 61 01", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string header = std::string(c.header) + " 01";
    const auto records = split_frames(raw_record(header, hex("ee")));
    ASSERT_EQ(records.size(), 1u) << c.header;
    EXPECT_EQ(records[0].route, c.route) << c.header;
    EXPECT_EQ(to_value(records[0].tag), c.tag) << c.header;
    // Later header values and the body are kept either way.
    EXPECT_EQ(to_values(records[0].values), std::vector<PackValue>{Int(1)}) << c.header;
    EXPECT_EQ(to_hex(records[0].body), "ee");
    EXPECT_FALSE(records[0].error);
  }
}

TEST(SplitFrames, DamagedHeadersGiveARecordWithTheError) {
  const Bytes next = raw_record("92 06 02");
  // The third header value claims 255 text bytes, more than the whole
  // payload has left.
  Bytes cut = raw_record("92 05 01 01 db ff 00 00 00 61 62");
  const Bytes payload = join({cut, hex("0c 00 00 00 0c 00 00 00 c1 c1 c1 c1"), next});
  const auto records = split_frames(payload);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].route, Int(5));
  EXPECT_EQ(to_values(records[0].values), std::vector<PackValue>{Int(1)});
  EXPECT_EQ(records[0].error, "string truncada em 17");
  // The first header value itself fails: no route, no values, the body.
  EXPECT_FALSE(records[1].route);
  EXPECT_TRUE(records[1].values.empty());
  EXPECT_EQ(records[1].error, "byte de formato desconhecido 0xc1 em " + std::to_string(cut.size() + 8));
  EXPECT_TRUE(records[1].body.empty());
  EXPECT_EQ(records[2].route, Int(6));
}

TEST(SplitFrames, BundlesAreExpandedFourLevelsDeep) {
  const Bytes a = raw_record("92 05 01 01");
  const Bytes b = raw_record("92 06 02 02");
  const auto flat = split_frames(bundle(join({a, b})));
  ASSERT_EQ(flat.size(), 2u);
  EXPECT_EQ(flat[0].route, Int(5));
  EXPECT_EQ(flat[0].offset, 12u);
  EXPECT_EQ(flat[1].route, Int(6));
  EXPECT_EQ(flat[1].offset, 12u + a.size());

  // Bundles at depths 0 to 3 open; the one at depth 4 stays a record.
  Bytes nested = bundle(a);
  for (int i = 0; i < 4; ++i) nested = bundle(nested);
  const auto deep = split_frames(nested);
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].route, Int(2));
  EXPECT_EQ(deep[0].offset, 48u);
  EXPECT_EQ(to_values(deep[0].values), std::vector<PackValue>{Nil{}});
  EXPECT_EQ(deep[0].body.size(), a.size());

  // A bundle whose second value fails gives one record with the error.
  const auto broken = split_frames(join({raw_record("92 02 09 c1", hex("ff ff")), b}));
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[0].route, Int(2));
  EXPECT_EQ(to_value(broken[0].tag), PackValue(Int(9)));
  EXPECT_TRUE(broken[0].values.empty());
  EXPECT_TRUE(broken[0].body.empty());
  EXPECT_EQ(broken[0].error, "byte de formato desconhecido 0xc1 em 11");
  EXPECT_EQ(broken[1].route, Int(6));
}

TEST(RerouteRequest, KeepsTheFirstHeaderValueWithRoute312) {
  const Bytes captured = raw_record("93 cd 3e 01 4d 05 94 91 11 91 00 90 90", hex("de ad be ef"));
  auto rebuilt = reroute_request(captured);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(to_hex(*rebuilt), to_hex(raw_record("93 cd 38 01 4d 05 94 90 90 90 90")));
  const auto records = split_frames(*rebuilt);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].route, Int(312));
  EXPECT_EQ(to_value(records[0].tag), PackValue(Int(77)));
  EXPECT_TRUE(records[0].body.empty());

  const std::vector<std::pair<Bytes, const char*>> failures = {
      {raw_record("90"), "cabecalho sem rota"},
      {raw_record("a3 61 62 63"), "cabecalho sem rota"},
      {raw_record("92 cd 3e"), "leitura fora do buffer em 10"},
      {hex("0c 00 00"), "fim inesperado do buffer em 8"},
  };
  for (const auto& [bytes, error] : failures) {
    auto result = reroute_request(bytes);
    ASSERT_FALSE(result) << to_hex(bytes);
    EXPECT_EQ(result.error(), error);
  }
}

}  // namespace
}  // namespace qv::codec
