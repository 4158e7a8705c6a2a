// The realm-selection syntax: "1,2,3", "10 - 12; 3", "12-10", "1?", "1*".
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include <re2/re2.h>

#include "qv/game/realm_hosts.hpp"

namespace qv::game {
namespace {

// Ranges longer than this name only their first number.
constexpr std::int64_t kMaxRangeSpan = 501;

std::optional<std::int64_t> parse_digits(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

class Selection {
 public:
  void add(std::int64_t realm) {
    if (realm == 0 || std::find(out_.begin(), out_.end(), realm) != out_.end()) return;
    out_.push_back(realm);
  }
  std::vector<std::int64_t> take() { return std::move(out_); }

 private:
  std::vector<std::int64_t> out_;
};

// "?" places filled with every digit combination, ascending.
void add_filled(Selection& selection, const std::string& token, int marks) {
  int combinations = 1;
  for (int i = 0; i < marks; ++i) combinations *= 10;
  for (int n = 0; n < combinations; ++n) {
    std::string digits = std::to_string(n);
    digits.insert(0, static_cast<std::size_t>(marks) - digits.size(), '0');
    std::string text = token;
    std::size_t next = 0;
    for (char& c : text) {
      if (c == '?') c = digits[next++];
    }
    if (text.front() == '0') continue;
    if (auto realm = parse_digits(text)) selection.add(*realm);
  }
}

void add_matching_known(Selection& selection, const std::string& token, const std::vector<std::int64_t>& known) {
  std::string source = RE2::QuoteMeta(token);
  std::string pattern;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\\' && i + 1 < source.size() && (source[i + 1] == '*' || source[i + 1] == '?')) {
      pattern += source[i + 1] == '*' ? "\\d*" : "\\d";
      ++i;
    } else {
      pattern += source[i];
    }
  }
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 regex("^" + pattern + "$", options);
  if (!regex.ok()) return;
  std::vector<std::int64_t> sorted = known;
  std::sort(sorted.begin(), sorted.end());
  for (std::int64_t realm : sorted) {
    if (RE2::FullMatch(std::to_string(realm), regex)) selection.add(realm);
  }
}

}  // namespace

std::vector<std::int64_t> parse_realm_selection(std::string_view text, const std::vector<std::int64_t>& known) {
  static const RE2 hyphen(R"(\s*-\s*)");
  static const RE2 separators(R"(([;,\s]+))");
  static const RE2 wildcard(R"(^[\d*?]*[*?][\d*?]*$)");
  static const RE2 number_or_range(R"((\d+)(?:\s*-\s*(\d+))?)");

  std::string cleaned(text);
  RE2::GlobalReplace(&cleaned, hyphen, "-");

  std::vector<std::string> tokens;
  re2::StringPiece rest(cleaned);
  re2::StringPiece separator;
  while (true) {
    const char* before = rest.data();
    if (!RE2::FindAndConsume(&rest, separators, &separator)) {
      tokens.emplace_back(before, rest.data() + rest.size());
      break;
    }
    tokens.emplace_back(before, separator.data());
  }

  Selection selection;
  for (const std::string& token : tokens) {
    if (token.empty()) continue;
    if (RE2::FullMatch(token, wildcard)) {
      const auto marks = std::count(token.begin(), token.end(), '?');
      const bool star = token.find('*') != std::string::npos;
      if (!star && marks >= 1 && marks <= 2) {
        add_filled(selection, token, static_cast<int>(marks));
      } else {
        add_matching_known(selection, token, known);
      }
      continue;
    }
    re2::StringPiece input(token);
    std::string first;
    std::string second;
    while (RE2::FindAndConsume(&input, number_or_range, &first, &second)) {
      const auto n = parse_digits(first);
      if (!n) {
        second.clear();
        continue;
      }
      std::optional<std::int64_t> m = second.empty() ? std::nullopt : parse_digits(second);
      if (!m) m = n;
      const std::int64_t low = std::min(*n, *m);
      const std::int64_t high = std::max(*n, *m);
      if (high - low < kMaxRangeSpan) {
        // Stepping by offset keeps a range that ends at the largest number from wrapping around.
        const std::int64_t step = *m >= *n ? 1 : -1;
        for (std::int64_t offset = 0; offset <= high - low; ++offset) selection.add(*n + step * offset);
      } else {
        selection.add(*n);
      }
      second.clear();
    }
  }
  return selection.take();
}

}  // namespace qv::game
