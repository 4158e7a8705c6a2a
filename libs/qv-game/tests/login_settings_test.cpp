// Reading the "login" section: every value that breaks a field's rule gives
// that field's default, never an error.
#include <gtest/gtest.h>

#include "qv/game/login_settings.hpp"

namespace qv::game {
namespace {

using nlohmann::ordered_json;
using namespace std::chrono_literals;

struct SettingsCase {
  const char* name;
  const char* section;  // JSON text
  std::uint32_t attempts;
  std::chrono::milliseconds wait;
  bool enabled;
};

const SettingsCase kCases[] = {
    {"missing section", "null", 2, 45s, true},
    {"section not an object", "[1, 2]", 2, 45s, true},
    {"empty section", "{}", 2, 45s, true},
    {"written values", R"({"max_attempts": 4, "wait_after_submit": 10, "enabled": false})", 4, 10s, false},
    {"zero attempts", R"({"max_attempts": 0})", 2, 45s, true},
    {"negative attempts", R"({"max_attempts": -1})", 2, 45s, true},
    {"fractional attempts", R"({"max_attempts": 2.5})", 2, 45s, true},
    {"whole number written as a fraction", R"({"max_attempts": 3.0})", 3, 45s, true},
    {"attempts beyond 32 bits", R"({"max_attempts": 4294967296})", 2, 45s, true},
    {"attempts as text", R"({"max_attempts": "3"})", 2, 45s, true},
    {"negative wait", R"({"wait_after_submit": -5})", 2, 45s, true},
    {"zero wait", R"({"wait_after_submit": 0})", 2, 45s, true},
    {"fractional wait", R"({"wait_after_submit": 2.5})", 2, 2500ms, true},
    {"wait as text", R"({"wait_after_submit": "10"})", 2, 45s, true},
    {"huge wait is held at a day", R"({"wait_after_submit": 1e300})", 2, 24h, true},
    {"enabled as a number", R"({"enabled": 0})", 2, 45s, true},
    {"enabled as text", R"({"enabled": "false"})", 2, 45s, true},
};

TEST(LoginSettingsTest, EachFieldFollowsItsReadingRule) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto settings = LoginSettings::from_section(ordered_json::parse(c.section));
    EXPECT_EQ(settings.max_attempts, c.attempts);
    EXPECT_EQ(settings.wait_after_submit, c.wait);
    EXPECT_EQ(settings.enabled, c.enabled);
  }
}

}  // namespace
}  // namespace qv::game
