// The signed catalog: signature checks against a key made here, the entry
// rules and the version order.
#include "qv/ui/updates/catalog.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "qv/testing/update_site.hpp"

namespace qv::ui {
namespace {

using Json = nlohmann::ordered_json;
using qv::testing::base64;
using qv::testing::catalog_entry;
using qv::testing::CatalogKey;
using qv::testing::envelope;
using qv::testing::make_catalog_key;
using qv::testing::sign;

Json entry(const std::string& id, const std::string& version) { return catalog_entry(id, version, "installer"); }

std::string payload_of(const Json& apps) { return Json{{"apps", apps}}.dump(); }

// S + L, the group order, little-endian: the same point, not canonical.
std::string with_unreduced_s(std::string signature) {
  static constexpr unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(signature[32 + i]) + kOrder[i] + carry;
    signature[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  return signature;
}

TEST(CatalogTest, SignedCatalogGivesItsValidEntriesInOrder) {
  const CatalogKey key = make_catalog_key();
  Json bad_file = entry("rollcall", "2.0.0");
  bad_file["file"] = "quelvanetools-rollcall-2.0.0.exe";
  Json extra = entry("muster", "1.7.0");
  extra["unknown"] = {1, 2};
  extra["icon"] = nullptr;
  const Json apps = {entry("muster", "1.6.0"), bad_file, entry("warden", "3.1"), extra};
  const auto catalog = verify_catalog(qv::testing::signed_catalog(key, payload_of(apps)), key.public_base64);
  ASSERT_TRUE(catalog) << catalog.error();
  ASSERT_EQ(catalog->apps.size(), 3u);
  EXPECT_EQ(catalog->apps[0].version, "1.6.0");
  EXPECT_EQ(catalog->apps[1].id, "warden");
  EXPECT_EQ(catalog->apps[2].version, "1.7.0");
  EXPECT_FALSE(catalog->apps[2].icon);
  EXPECT_EQ(catalog->apps[0].size, 9u);
}

TEST(CatalogTest, EveryFlawOfSignatureKeyOrPayloadGivesTheOneText) {
  const CatalogKey key = make_catalog_key();
  std::string payload = payload_of(Json::array({entry("muster", "1.6.0")}));
  if (payload.size() % 3 == 0) payload += ' ';  // a length that needs Base64 pads
  const std::string signature = sign(key, payload);
  std::string changed = payload;
  changed[10] ^= 1;
  auto unpadded = [](std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
  };
  std::string raw_key;
  {
    unsigned char bytes[32];
    size_t n = 0;
    ASSERT_EQ(sodium_base642bin(bytes, 32, key.public_base64.data(), key.public_base64.size(), nullptr, &n, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    raw_key.assign(reinterpret_cast<char*>(bytes), n);
  }
  // A small-order key (the identity) with a signature that the lax
  // equation accepts for any payload: R = [r]B, S = r.
  std::string lax_signature(64, '\0');
  {
    unsigned char r[32];
    crypto_core_ed25519_scalar_random(r);
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(reinterpret_cast<unsigned char*>(lax_signature.data()), r), 0);
    std::copy(r, r + 32, lax_signature.begin() + 32);
  }
  const std::string identity = std::string(1, '\x01') + std::string(31, '\0');
  const std::string not_json = "{\"payload\": \"" + base64(payload);

  struct Case {
    const char* name;
    std::string body;
    std::string key;
  };
  const Case cases[] = {
      {"one payload byte changed", envelope(base64(changed), base64(signature)), key.public_base64},
      {"63-byte signature", envelope(base64(payload), base64(signature.substr(0, 63))), key.public_base64},
      {"65-byte signature", envelope(base64(payload), base64(signature + "x")), key.public_base64},
      {"payload without its pads", envelope(unpadded(base64(payload)), base64(signature)), key.public_base64},
      {"signature without its pads", envelope(base64(payload), unpadded(base64(signature))), key.public_base64},
      {"31-byte key", envelope(base64(payload), base64(signature)), base64(raw_key.substr(0, 31))},
      {"S + L", envelope(base64(payload), base64(with_unreduced_s(signature))), key.public_base64},
      {"small-order key", envelope(base64(payload), base64(lax_signature)), base64(identity)},
      {"another key", envelope(base64(payload), base64(signature)), make_catalog_key().public_base64},
      {"body not JSON", not_json, key.public_base64},
      {"signed payload that is no catalog", qv::testing::signed_catalog(key, "{\"apps\": 5}"), key.public_base64},
      {"entry of the wrong type", qv::testing::signed_catalog(key, R"({"apps": [{"id": 1}]})"), key.public_base64},
  };
  for (const Case& c : cases) {
    const auto catalog = verify_catalog(c.body, c.key);
    ASSERT_FALSE(catalog) << c.name;
    EXPECT_EQ(catalog.error(), kBadSignature) << c.name;
  }
  // The untouched envelope passes, so each case fails for its own flaw.
  EXPECT_TRUE(verify_catalog(envelope(base64(payload), base64(signature)), key.public_base64));
}

TEST(CatalogTest, EntryRules) {
  struct Case {
    const char* name;
    const char* key;
    Json value;
    bool valid;
  };
  const Case cases[] = {
      {"capital in id", "id", "Muster", false},
      {"empty id", "id", "", false},
      {"33-character id", "id", std::string(33, 'a'), false},
      {"32-character id", "id", std::string(32, 'a'), true},
      {"leading zeros", "version", "1.5.03", true},
      {"empty part", "version", "1..2", false},
      {"trailing dot", "version", "1.5.", false},
      {"letter first", "version", "v1.5", false},
      {"seven digits", "version", "1.1234567", false},
      {"file in another case", "file", "QuelvaneTools-muster-1.5.3.EXE", false},
      {"size 0", "size", 0, false},
      {"size 1", "size", 1, true},
      {"size 200 MiB", "size", 209'715'200, true},
      {"one byte over", "size", 209'715'201, false},
      {"short digest", "sha256", std::string(63, 'a'), false},
      {"digest characters not checked here", "sha256", std::string(64, 'Z'), true},
      {"other icon", "icon", "icons/rollcall.png", false},
  };
  for (const Case& c : cases) {
    Entry e{.id = "muster", .version = "1.5.3", .file = "QuelvaneTools-muster-1.5.3.exe", .size = 10,
            .sha256 = std::string(64, 'a'), .icon = "icons/muster.png"};
    if (std::string(c.key) == "id") {
      e.id = c.value.get<std::string>();
      e.file = "QuelvaneTools-" + e.id + "-1.5.3.exe";
      e.icon = "icons/" + e.id + ".png";
    } else if (std::string(c.key) == "version") {
      e.version = c.value.get<std::string>();
      e.file = "QuelvaneTools-muster-" + e.version + ".exe";
    } else if (std::string(c.key) == "file") {
      e.file = c.value.get<std::string>();
    } else if (std::string(c.key) == "size") {
      e.size = c.value.get<std::uint64_t>();
    } else if (std::string(c.key) == "sha256") {
      e.sha256 = c.value.get<std::string>();
    } else {
      e.icon = c.value.get<std::string>();
    }
    EXPECT_EQ(e.is_valid(), c.valid) << c.name;
  }
}

TEST(CatalogTest, VersionOrder) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  const Case cases[] = {{"1.10", "1.9", true},   {"1.5", "1.5.0", false},         {"1.5.1", "1.5", true},
                        {"2.x", "1.9", true},    {"1.6.0", "1.5.3", true},        {"1.5.3", "1.5.3", false},
                        {"1.4.9", "1.5.3", false}, {"99999999999999999999", "1", false}};
  for (const Case& c : cases) EXPECT_EQ(is_newer_version(c.candidate, c.current), c.newer) << c.candidate << " " << c.current;
}

}  // namespace
}  // namespace qv::ui
