#include "qv/game/login_settings.hpp"

#include <cmath>
#include <limits>

namespace qv::game {
namespace {

using nlohmann::ordered_json;

// A longer wait than this is a typing slip, and a day still fits every
// duration type the waits use.
constexpr double kLongestWaitSeconds = 24.0 * 60 * 60;

std::uint32_t read_attempts(const ordered_json& value, std::uint32_t fallback) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    return n >= 1 && n <= kMax ? static_cast<std::uint32_t>(n) : fallback;
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    return n >= 1 && n <= static_cast<std::int64_t>(kMax) ? static_cast<std::uint32_t>(n) : fallback;
  }
  if (value.is_number_float()) {
    // 3.0 is the whole number 3; 2.5 is a fraction and falls back.
    const double n = value.get<double>();
    if (std::isfinite(n) && n >= 1 && n <= kMax && std::floor(n) == n) return static_cast<std::uint32_t>(n);
  }
  return fallback;
}

}  // namespace

LoginSettings LoginSettings::from_section(const ordered_json& section) {
  LoginSettings settings;
  if (!section.is_object()) return settings;

  if (const auto it = section.find("max_attempts"); it != section.end()) {
    settings.max_attempts = read_attempts(*it, settings.max_attempts);
  }
  if (const auto it = section.find("wait_after_submit"); it != section.end() && it->is_number()) {
    const double seconds = it->get<double>();
    if (std::isfinite(seconds) && seconds > 0) {
      const double bounded = std::min(seconds, kLongestWaitSeconds);
      settings.wait_after_submit = std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(bounded * 1000)));
      // A positive wait below half a millisecond still waits.
      if (settings.wait_after_submit.count() == 0) settings.wait_after_submit = std::chrono::milliseconds(1);
    }
  }
  if (const auto it = section.find("enabled"); it != section.end() && it->is_boolean()) {
    settings.enabled = it->get<bool>();
  }
  return settings;
}

}  // namespace qv::game
