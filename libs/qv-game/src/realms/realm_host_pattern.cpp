#include "qv/game/realm_host_pattern.hpp"

#include <re2/re2.h>

namespace qv::game {
namespace {

constexpr std::string_view kPlaceholder = "{}";

// Escapes every character that means something in a regular expression, in
// a way both RE2 and JavaScript (without the "u" flag) read literally.
std::string escape_regex(std::string_view text) {
  static constexpr std::string_view kMeta = R"(\^$.|?*+()[]{}/-)";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    if (kMeta.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::shared_ptr<const re2::RE2> compile(const std::string& source) {
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  return std::make_shared<const re2::RE2>(source, options);
}

}  // namespace

std::string fill_host_pattern(std::string_view pattern, std::int64_t number) {
  std::string out(pattern);
  const auto at = out.find(kPlaceholder);
  if (at != std::string::npos) out.replace(at, kPlaceholder.size(), std::to_string(number));
  return out;
}

std::string host_pattern_regex(std::string_view pattern) {
  const auto at = pattern.find(kPlaceholder);
  if (at == std::string_view::npos) return escape_regex(pattern);
  return escape_regex(pattern.substr(0, at)) + "\\d+" +
         escape_regex(pattern.substr(at + kPlaceholder.size()));
}

RealmHostMatcher::RealmHostMatcher(std::string_view pattern)
    : pattern_(pattern),
      host_(compile(host_pattern_regex(pattern))),
      game_url_(compile("/tarsen-|" + host_pattern_regex(pattern))) {}

bool RealmHostMatcher::is_realm_host(std::string_view host) const {
  return !host.empty() && host_->ok() && RE2::FullMatch(re2::StringPiece(host.data(), host.size()), *host_);
}

bool RealmHostMatcher::is_game_url(std::string_view url) const {
  if (url.empty() || url.find("assets") != std::string_view::npos) return false;
  return game_url_->ok() && RE2::PartialMatch(re2::StringPiece(url.data(), url.size()), *game_url_);
}

std::string RealmHostMatcher::hook_url_regex() const { return "tarsen-|" + host_pattern_regex(pattern_); }

}  // namespace qv::game
