#include "search/search_fields.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace qv::muster {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::int64_t> parse_realm_numbers(std::string_view text) {
  std::vector<std::int64_t> realms;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + end, value);
    if (ec == std::errc() && ptr == text.data() + end && value != 0 &&
        std::find(realms.begin(), realms.end(), value) == realms.end()) {
      realms.push_back(value);
    }
    i = end;
  }
  return realms;
}

std::string format_count(double value) {
  if (std::isfinite(value) && std::trunc(value) == value) return fmt::format("{:.0f}", value);
  return fmt::format("{}", value);  // shortest form that reads back the same
}

std::string join_comma(std::span<const std::int64_t> numbers) { return fmt::format("{}", fmt::join(numbers, ", ")); }

Result<std::int64_t> parse_whole_field(std::string_view text, std::string_view label, std::int64_t max) {
  const std::string_view digits = trim(text);
  std::int64_t value = 0;
  const bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit);
  if (all_digits) {
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc() && ptr == digits.data() + digits.size() && value <= max) return value;
  }
  return fail(fmt::format("'{}' must be a whole number.", label));
}

Result<double> parse_decimal_field(std::string_view text, std::string_view label) {
  std::string number(trim(text));
  if (number.empty()) return 0.0;
  std::replace(number.begin(), number.end(), ',', '.');
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc() && ptr == number.data() + number.size() && std::isfinite(value) && value >= 0.0) return value;
  return fail(fmt::format("'{}' must be a number greater than or equal to zero.", label));
}

}  // namespace qv::muster
