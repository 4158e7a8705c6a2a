#include "qv/game/capture_events.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::game {
namespace {

using json = nlohmann::json;

std::string part(const json& id, int index, int parts, const std::string& b64, const std::string& t = "REQ") {
  json message = {{"part", index}, {"parts", parts}, {"t", t}, {"b64", b64}, {"url", "u" + std::to_string(index)}};
  if (!id.is_null()) message["id"] = id;
  return message.dump();
}

TEST(ReportAssembler, JoinsPartsInOrderUnderTheMetaOfTheFirstToArrive) {
  ReportAssembler assembler;
  const ReportSource tab{"", 1};
  EXPECT_FALSE(assembler.add(tab, part(7, 2, 3, "CC")));
  EXPECT_FALSE(assembler.add(tab, part(7, 0, 3, "AA")));
  auto report = assembler.add(tab, part(7, 1, 3, "BB"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->b64, "AABBCC");
  EXPECT_EQ(report->meta["url"], "u2");
  EXPECT_EQ(assembler.pending(), 0u);
}

TEST(ReportAssembler, KeysAndDefaults) {
  ReportAssembler assembler;
  const ReportSource tab{"", 1};
  // "parts" 0 completes with its first part; "parts" absent means 1.
  EXPECT_EQ(assembler.add(tab, part(1, 0, 0, "QQ"))->b64, "QQ");
  EXPECT_EQ(assembler.add(tab, R"({"id": 2, "b64": "Zg=="})")->b64, "Zg==");
  // The id 7 and the text "7" are different reports.
  EXPECT_FALSE(assembler.add(tab, part(7, 0, 2, "A")));
  EXPECT_FALSE(assembler.add(tab, part("7", 1, 2, "B")));
  EXPECT_EQ(assembler.pending(), 2u);
  // Two reports without an id share one assembly.
  EXPECT_FALSE(assembler.add(tab, part(nullptr, 0, 2, "X")));
  EXPECT_EQ(assembler.add(tab, part(nullptr, 1, 2, "Y"))->b64, "XY");
  // Frames number their reports alike; their parts never merge.
  const ReportSource frame{"frame-session", 1};
  const ReportSource other_context{"", 2};
  EXPECT_FALSE(assembler.add(frame, part(7, 1, 2, "F")));
  EXPECT_FALSE(assembler.add(other_context, part(7, 1, 2, "G")));
  EXPECT_EQ(assembler.pending(), 4u);
  EXPECT_EQ(assembler.add(tab, part(7, 1, 2, "B"))->b64, "AB");
  // Not JSON, or not an object: dropped.
  EXPECT_FALSE(assembler.add(tab, "not json"));
  EXPECT_FALSE(assembler.add(tab, "[1]"));
}

TEST(ParseBridge, MethodAndParams) {
  struct Case {
    std::string text;
    std::string method;
    json params;
  };
  const std::vector<Case> cases = {
      {R"({"method": "getNotificationsState", "params": {"a": [1]}})", "getNotificationsState", {{"a", {1}}}},
      {R"({"method": "setClipboardContent"})", "setClipboardContent", ""},
      {R"({"method": 5, "params": null})", "?", nullptr},
      {R"({"method": ""})", "", ""},
      {"plain text", "?", "plain text"},
      {"[1, 2]", "?", "[1, 2]"},
  };
  for (const auto& c : cases) {
    const auto call = parse_bridge(c.text);
    EXPECT_EQ(call.method, c.method) << c.text;
    EXPECT_EQ(call.params, c.params) << c.text;
  }
}

TEST(PostDataBytes, HonoursTheBrowsersBase64Flag) {
  auto bytes = [](std::string_view text) { return codec::Bytes(text.begin(), text.end()); };
  struct Case {
    std::string text;
    std::optional<bool> base64_encoded;
    std::optional<codec::Bytes> expected;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, codec::Bytes{}},
      {"YWJj", true, bytes("abc")},
      {"YWJj", false, bytes("YWJj")},  // a text body that only looks like Base64
      {"not base64!", true, std::nullopt},
      {"héllo wörld", false, bytes("héllo wörld")},
      // Without the flag: Base64 first, then one byte per code point up to
      // U+00FF, then UTF-8.
      {"YWJj", std::nullopt, bytes("abc")},
      {"\xC3\xA9t\xC3\xA9!", std::nullopt, codec::Bytes{0xE9, 't', 0xE9, '!'}},
      {"\xE2\x82\xAC 5", std::nullopt, bytes("\xE2\x82\xAC 5")},
  };
  for (const auto& c : cases) EXPECT_EQ(post_data_bytes(c.text, c.base64_encoded), c.expected) << c.text;
}

TEST(Dialogs, ShortTextAndCrashAlerts) {
  const std::string crash = "RuntimeError: memory access out of bounds at wasm://wasm/0139:wasm-function[4711]:0x1b2c3";
  EXPECT_EQ(dialog_short_text(crash), "RuntimeError: memory access out of bounds");
  EXPECT_EQ(dialog_short_text("  two\n\tlines   here  "), "two lines here");
  EXPECT_EQ(dialog_short_text(std::string(400, 'x')).size(), 300u);
  EXPECT_EQ(dialog_short_text(std::string(400, 'x') + "") , std::string(300, 'x'));
  std::string accents;
  for (int i = 0; i < 310; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(dialog_short_text(accents).size(), 600u);  // 300 characters, none cut in half

  EXPECT_TRUE(is_crash_alert("alert", crash));
  EXPECT_TRUE(is_crash_alert("alert", "An Error Occurred in UNITY"));
  EXPECT_FALSE(is_crash_alert("confirm", crash));
  EXPECT_FALSE(is_crash_alert("alert", "Your march has arrived"));
}

}  // namespace
}  // namespace qv::game
