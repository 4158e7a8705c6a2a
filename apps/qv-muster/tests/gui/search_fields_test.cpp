// The side panel's texts read as realm lists, paces and numbers, and the
// refusals of fields that do not read.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qv/testing/box_recorder.hpp"
#include "gui/search_fields.hpp"

namespace qv::muster {
namespace {

using Realms = std::vector<std::int64_t>;

TEST(SearchFieldsTest, RealmNumbersAreEveryDigitRunOnceWithoutZeroOrOverflow) {
  const struct {
    std::string text;
    Realms realms;
  } cases[] = {
      {"12, 13, 12 0 007", {12, 13, 7}},
      {"K23760", {23760}},
      {"237\n12\n", {237, 12}},
      {"99999999999999999999", {}},  // twenty nines do not fit
      {"9223372036854775807;9223372036854775808", {9223372036854775807}},
      {"", {}},
      {"no digits at all", {}},
      {"5-6", {5, 6}},  // a minus is a separator like any other
  };
  for (const auto& c : cases) EXPECT_EQ(parse_realm_numbers(c.text), c.realms) << c.text;
}

TEST(SearchFieldsTest, SpeedPresetMatchesThePaceExactly) {
  const struct {
    std::string pace;
    SpeedPreset preset;
  } cases[] = {
      {"Fast", {40, Millis(150)}},    {"Careful", {15, Millis(900)}}, {"Normal", {25, Millis(400)}},
      {"fast", {25, Millis(400)}},    {"Fast ", {25, Millis(400)}},   {"", {25, Millis(400)}},
  };
  for (const auto& c : cases) EXPECT_EQ(speed_preset(c.pace), c.preset) << "'" << c.pace << "'";
}

TEST(SearchFieldsTest, CountsAndListsAsText) {
  const struct {
    double value;
    std::string text;
  } counts[] = {{0.0, "0"}, {5.0, "5"}, {2.5, "2.5"}, {1.25, "1.25"}, {0.1, "0.1"}, {1.5, "1.5"}, {120.0, "120"}};
  for (const auto& c : counts) EXPECT_EQ(format_count(c.value), c.text) << c.value;
  EXPECT_EQ(join_comma(Realms{23759, 23761}), "23759, 23761");
  EXPECT_EQ(join_comma(Realms{}), "");
}

TEST(SearchFieldsTest, WholeFieldsReadDigitsOnlyAndRefuseWithTheFieldsLabel) {
  const std::string refusal = "'No. of realms' must be a whole number.";
  const struct {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {" 12 ", 12}, {"0", 0}, {"007", 7}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"+12", {}},  {"-3", {}}, {"1 2", {}}, {"", {}}, {"   ", {}}, {"12a", {}}, {"9223372036854775808", {}},
  };
  for (const auto& c : cases) {
    qv::testing::BoxRecorder boxes;
    EXPECT_EQ(parse_whole_field(c.text, "No. of realms"), c.value) << "'" << c.text << "'";
    const auto shown = boxes.boxes();
    if (c.value) {
      EXPECT_TRUE(shown.empty()) << c.text;
    } else {
      EXPECT_EQ(shown, (std::vector<qv::testing::RecordedBox>{{"Auto search", refusal}})) << c.text;
    }
  }
}

TEST(SearchFieldsTest, CyclesAboveThirtyTwoBitsAreRefused) {
  qv::testing::BoxRecorder boxes;
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(parse_whole_field("4294967295", "No. of cycles", kMax), kMax);
  EXPECT_EQ(parse_whole_field("4294967296", "No. of cycles", kMax), std::nullopt);
  EXPECT_EQ(boxes.boxes(), (std::vector<qv::testing::RecordedBox>{{"Auto search", "'No. of cycles' must be a whole number."}}));
}

TEST(SearchFieldsTest, DecimalFieldsReadCommasAndRefuseNegativeOrUnreadable) {
  const std::string refusal = "'Wait (min)' must be a number greater than or equal to zero.";
  const struct {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {"", 0.0},     {"  ", 0.0},  {"2,5", 2.5}, {" 2.5 ", 2.5}, {"3", 3.0}, {"0", 0.0},
      {"-1", {}},    {"abc", {}},  {"2,5,1", {}}, {"1 2", {}},   {"inf", {}}, {"nan", {}}, {"1e999", {}},
  };
  for (const auto& c : cases) {
    qv::testing::BoxRecorder boxes;
    EXPECT_EQ(parse_decimal_field(c.text, "Wait (min)"), c.value) << "'" << c.text << "'";
    const auto shown = boxes.boxes();
    if (c.value) {
      EXPECT_TRUE(shown.empty()) << c.text;
    } else {
      EXPECT_EQ(shown, (std::vector<qv::testing::RecordedBox>{{"Auto search", refusal}})) << c.text;
    }
  }
}

}  // namespace
}  // namespace qv::muster
