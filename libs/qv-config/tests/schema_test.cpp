#include "qv/config/schema.hpp"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

const SettingField& field(const std::string& section, const std::string& key) {
  static const auto schema = settings_schema();
  for (const auto& s : schema) {
    if (s.key != section) continue;
    for (const auto& f : s.fields) {
      if (f.key == key) return f;
    }
  }
  throw std::runtime_error("no field " + section + "." + key);
}

TEST(Schema, SectionsAndFieldsInOrder) {
  const auto schema = settings_schema();
  std::vector<std::string> keys;
  std::vector<std::size_t> counts;
  for (const auto& s : schema) {
    keys.push_back(s.key);
    counts.push_back(s.fields.size());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"browser", "login", "search", "alert", "muster"}));
  EXPECT_EQ(counts, (std::vector<std::size_t>{7, 3, 6, 2, 1}));
  EXPECT_EQ(schema[4].label, "Debug");
  EXPECT_EQ(field("search", "pace").choices, (std::vector<std::string>{"Careful", "Normal", "Fast"}));
  EXPECT_EQ(dump_compact(section_defaults(schema[1].fields)),
            R"({"enabled":true,"wait_after_submit":45.0,"max_attempts":2})");
}

struct CoerceCase {
  const char* section;
  const char* key;
  Json input;
  Json expected;
};

TEST(CoerceSetting, Table) {
  const CoerceCase cases[] = {
      {"browser", "window_width", " 1,5e3 ", 1500},
      {"browser", "window_width", "1024,9", 1024},
      {"browser", "window_width", "-3", 800},
      {"browser", "window_width", "99999", 7680},
      {"browser", "window_width", "wide", 1920},
      {"browser", "window_width", "inf", 7680},
      {"browser", "window_width", "-infinity", 800},
      {"browser", "window_width", "NaN", 1920},
      {"browser", "window_width", "+1000", 1000},
      {"browser", "window_width", "+-1000", 1920},
      {"browser", "window_width", "0x400", 1920},
      {"browser", "window_width", 1300.7, 1300},
      {"browser", "window_width", nullptr, 1920},
      {"browser", "window_width", true, 1920},
      {"login", "wait_after_submit", "7,5", 7.5},
      {"login", "wait_after_submit", 400, 300.0},
      {"login", "wait_after_submit", "1e999", 300.0},
      {"browser", "start_maximized", "false", true},
      {"browser", "start_maximized", 0, false},
      {"browser", "start_maximized", nullptr, false},
      {"search", "pace", "fast", "Normal"},
      {"search", "pace", "Fast", "Fast"},
      {"search", "pace", 1, "Normal"},
      {"browser", "game_url", 12, "12"},
      {"browser", "game_url", nullptr, ""},
      {"browser", "game_url", "  https://x/ \t", "https://x/"},
      {"alert", "sound_file", "\xC2\xA0/a b.wav\xE3\x80\x80", "/a b.wav"},
  };
  for (const auto& c : cases) {
    const Json got = coerce_setting(c.input, field(c.section, c.key));
    EXPECT_EQ(got, c.expected) << c.key << " <- " << c.input.dump();
    EXPECT_EQ(got.type(), c.expected.type()) << c.key << " <- " << c.input.dump();
  }
}

// Integers saturate at the signed 64-bit limits for fields without bounds.
TEST(CoerceSetting, IntegerWithoutBoundsSaturates) {
  SettingField f;
  f.kind = FieldKind::Integer;
  f.default_value = 0;
  EXPECT_EQ(coerce_setting("1e30", f), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(coerce_setting(-1e30, f), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(coerce_setting("inf", f), 0);  // not finite: the default
}

}  // namespace
}  // namespace qv::config
