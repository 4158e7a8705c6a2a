#include "qv/config/json_values.hpp"

#include <gtest/gtest.h>

namespace qv::config {
namespace {

TEST(JsonValues, TruthAndText) {
  const std::pair<Json, bool> truth[] = {
      {nullptr, false}, {false, false}, {true, true},       {0, false},         {0.0, false},
      {-2, true},       {"", false},    {"false", true},    {Json::array(), false}, {Json::array({0}), true},
      {Json::object(), false}, {Json{{"a", 0}}, true}, {18446744073709551615u, true},
  };
  for (const auto& [value, expected] : truth) EXPECT_EQ(json_truthy(value), expected) << value.dump();

  const std::pair<Json, std::string> text[] = {
      {nullptr, ""}, {"x y", "x y"}, {true, "true"}, {12, "12"}, {2.5, "2.5"}, {Json::array({1, "a"}), "[1,\"a\"]"},
  };
  for (const auto& [value, expected] : text) EXPECT_EQ(json_text(value), expected) << value.dump();

  EXPECT_TRUE(json_flag(Json::object(), "enabled", true));
  EXPECT_FALSE(json_flag(Json{{"enabled", 0}}, "enabled", true));
  EXPECT_TRUE(json_flag(Json::array(), "enabled", true));
}

}  // namespace
}  // namespace qv::config
