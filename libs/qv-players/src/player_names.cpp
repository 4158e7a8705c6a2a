#include "qv/players/player_names.hpp"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "qv/config/text.hpp"

namespace qv::players {

namespace {

// utf8proc_map of valid UTF-8; the input unchanged should it still fail.
std::string mapped(const std::string& text, int options) {
  utf8proc_uint8_t* result = nullptr;
  const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()),
                                   static_cast<utf8proc_ssize_t>(text.size()), &result,
                                   static_cast<utf8proc_option_t>(options));
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(result, &std::free);
  if (length < 0) return text;
  return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

}  // namespace

std::string normalize_player_name(std::string_view name) {
  const std::string nfkc = mapped(config::replace_bad_utf8(name), UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
  // Folding alone: without a decompose or compose option nothing is
  // normalised again.
  const std::string folded = mapped(nfkc, UTF8PROC_CASEFOLD);

  std::string out;
  bool pending_space = false;
  for (const config::Utf8Char& c : config::utf8_chars(folded)) {
    if (c.code_point && config::is_white_space(*c.code_point)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.append(c.bytes);
    }
  }
  return out;
}

std::string compact_number(std::optional<std::int64_t> n) {
  if (!n) return {};
  constexpr std::string_view kSuffixes = "BMK";
  constexpr double kUnits[] = {1e9, 1e6, 1e3};
  const double value = static_cast<double>(*n);
  for (std::size_t i = 0; i < kSuffixes.size(); ++i) {
    if (value >= kUnits[i]) return fmt::format("{:.2f}{}", value / kUnits[i], kSuffixes[i]);
  }
  return fmt::format("{}", *n);
}

}  // namespace qv::players
