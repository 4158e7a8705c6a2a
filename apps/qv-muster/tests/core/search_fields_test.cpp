// The side panel's texts read as realm lists, paces and numbers, and the
// refusals of fields that do not read.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "qv/base/clock.hpp"
#include "search/search_fields.hpp"

namespace qv::muster {
namespace {

using Realms = std::vector<std::int64_t>;

template <class T>
std::optional<T> value_of(const Result<T>& read) {
  return read ? std::optional<T>(*read) : std::nullopt;
}
template <class T>
std::string refusal_of(const Result<T>& read) {
  return read ? std::string() : read.error();
}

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
    const auto read = parse_whole_field(c.text, "No. of realms");
    EXPECT_EQ(value_of(read), c.value) << "'" << c.text << "'";
    EXPECT_EQ(refusal_of(read), c.value ? "" : refusal) << c.text;
  }
}

TEST(SearchFieldsTest, CyclesAboveThirtyTwoBitsAreRefused) {
  constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(value_of(parse_whole_field("4294967295", "No. of cycles", kMax)), kMax);
  const auto above = parse_whole_field("4294967296", "No. of cycles", kMax);
  EXPECT_EQ(value_of(above), std::nullopt);
  EXPECT_EQ(refusal_of(above), "'No. of cycles' must be a whole number.");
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
    const auto read = parse_decimal_field(c.text, "Wait (min)");
    EXPECT_EQ(value_of(read), c.value) << "'" << c.text << "'";
    EXPECT_EQ(refusal_of(read), c.value ? "" : refusal) << c.text;
  }
}

}  // namespace
}  // namespace qv::muster
