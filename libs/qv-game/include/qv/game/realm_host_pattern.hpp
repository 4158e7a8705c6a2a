// The host template of the game's numbered realm servers and the game-URL
// tests built from it.
//
// The template is the "browser" setting "realm_host_pattern", a host name
// with one "{}" standing for the server number ("s{}.quelvane.com"). From it
// come the candidate hosts of a realm, the test that a learned host really is
// one of the game's servers, and the game-URL patterns of the capture (here
// and inside the capture hook). Pure functions and an immutable matcher:
// any thread may use them at once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace qv::game {

inline constexpr std::string_view kDefaultRealmHostPattern = "s{}.quelvane.com";

// The template with its first "{}" replaced by `number` in decimal; a
// template without "{}" is returned as it is.
std::string fill_host_pattern(std::string_view pattern, std::int64_t number);

// A regular expression (valid for RE2 and for JavaScript) that matches the
// hosts of the template: every metacharacter escaped, "{}" as "\d+".
std::string host_pattern_regex(std::string_view pattern);

// Compiled tests over one template. Immutable after construction; cheap to
// copy.
class RealmHostMatcher {
 public:
  explicit RealmHostMatcher(std::string_view pattern = kDefaultRealmHostPattern);

  // True when the whole of `host` is one of the template's hosts, ignoring
  // case. Only such hosts are ever learned, so text from the page cannot
  // send the game session anywhere else.
  bool is_realm_host(std::string_view host) const;

  // The capture's game-URL test: not empty, contains "/tarsen-" or a host of
  // the template (ignoring case), and does not contain "assets".
  bool is_game_url(std::string_view url) const;

  // The pattern source the capture hook compiles for its own game-URL test:
  // "tarsen-" or a host of the template.
  std::string hook_url_regex() const;

  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
  // Compiled once; copies share them (RE2 matching is thread-safe).
  std::shared_ptr<const re2::RE2> host_;      // the whole host
  std::shared_ptr<const re2::RE2> game_url_;  // anywhere in the URL
};

}  // namespace qv::game
