// Learning realm hosts from capture logs.
//
// A capture log is JSON lines, mostly long Base64 bodies. Only the answers
// ("RESP" records) teach a host: the program's own probes of candidate hosts
// also show up as request records, and one that was never answered must not
// make its host the realm's. The scan looks for the literal "/tarsen-realm"
// by its one '-' (Base64 has none, so whole bodies are skipped at memchr
// speed) and runs the endpoint pattern only around the hits of answer lines.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "qv/base/path_text.hpp"
#include "qv/config/json_files.hpp"
#include "qv/game/realm_hosts.hpp"
#include "qv/platform/files.hpp"

namespace qv::game {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr std::string_view kLiteral = "/tarsen-realm";
constexpr std::size_t kLiteralDash = 7;  // where the '-' sits in kLiteral
// Every record of the capture log starts with its kind, written first.
constexpr std::string_view kAnswerPrefix = R"({"record_type":"RESP",)";
constexpr std::size_t kReadChunk = 1u << 20;
// A line longer than this is no record of ours: the rest of that log is
// left unread rather than held in memory whole.
constexpr std::size_t kMaxLineBytes = 64u << 20;

// The endpoint pattern over raw bytes with ASCII classes.
const RE2& endpoint_bytes_regex() {
  static const RE2 regex = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return RE2(R"(https?://([\w.-]+)/tarsen-realm(\d+))", options);
  }();
  return regex;
}

bool literal_at_dash(std::string_view text, std::size_t dash) {
  return dash >= kLiteralDash && text.compare(dash - kLiteralDash, kLiteral.size(), kLiteral) == 0;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

// Learns from the answer lines of one log. A busy log names the same few
// hundred endpoints over and over, so each distinct endpoint text is matched
// by the pattern once and remembered.
class LineLearner {
 public:
  explicit LineLearner(RealmHosts& hosts) : hosts_(hosts) {}

  // Every endpoint URL of one answer line; the number of changes.
  std::uint64_t learn_from_line(std::string_view line) {
    std::uint64_t changes = 0;
    std::size_t search = 0;
    for (std::size_t dash; (dash = line.find('-', search)) != std::string_view::npos;) {
      search = dash + 1;
      if (!literal_at_dash(line, dash)) continue;
      const std::size_t literal = dash - kLiteralDash;
      std::size_t end = literal + kLiteral.size();
      const std::size_t digits_start = end;
      while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
      if (end == digits_start) continue;
      // A match holds exactly one literal (a host has no '/'), and where it
      // starts follows from the literal: the host runs back to "://", after
      // "http" or "https". Without that frame no match holds this literal.
      std::size_t host_start = literal;
      while (host_start > 0 && host_char(line[host_start - 1])) --host_start;
      if (host_start == literal || host_start < 7 || line.substr(host_start - 3, 3) != "://") continue;
      std::size_t start = host_start - 3;
      if (start >= 5 && line.substr(start - 5, 5) == "https") {
        start -= 5;
      } else if (start >= 4 && line.substr(start - 4, 4) == "http") {
        start -= 4;
      } else {
        continue;
      }
      search = std::max(search, end);
      const auto* endpoint = match(line.substr(start, end - start));
      if (endpoint == nullptr) continue;
      const auto known = hosts_.hosts().find(endpoint->first);
      if (known != hosts_.hosts().end() && known->second == endpoint->second) continue;
      if (hosts_.insert_url(endpoint->first, endpoint->second)) ++changes;
    }
    return changes;
  }

 private:
  using Endpoint = std::pair<std::int64_t, std::string>;

  // The pattern's (realm, host) of one endpoint text; nullptr when the realm
  // number does not fit 64 bits.
  const Endpoint* match(std::string_view text) {
    auto it = seen_.find(text);
    if (it == seen_.end()) {
      std::optional<Endpoint> endpoint;
      re2::StringPiece input(text.data(), text.size());
      re2::StringPiece host;
      re2::StringPiece digits;
      if (RE2::FindAndConsume(&input, endpoint_bytes_regex(), &host, &digits)) {
        std::int64_t realm = 0;
        const auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), realm);
        if (error == std::errc() && ptr == digits.data() + digits.size()) {
          endpoint = Endpoint(realm, std::string(host.data(), host.size()));
        }
      }
      it = seen_.emplace(std::string(text), std::move(endpoint)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  RealmHosts& hosts_;
  std::unordered_map<std::string, std::optional<Endpoint>, Hash, std::equal_to<>> seen_;
};

// The changes taught by `text`, which holds whole lines only.
std::uint64_t learn_from_lines(LineLearner& learner, std::string_view text) {
  std::uint64_t changes = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t dash = text.find('-', pos);
    if (dash == std::string_view::npos) break;
    if (!literal_at_dash(text, dash)) {
      pos = dash + 1;
      continue;
    }
    const std::size_t newline_before = text.rfind('\n', dash);
    const std::size_t line_start = newline_before == std::string_view::npos ? 0 : newline_before + 1;
    std::size_t line_end = text.find('\n', dash);
    if (line_end == std::string_view::npos) line_end = text.size();
    const std::string_view line = text.substr(line_start, line_end - line_start);
    if (line.starts_with(kAnswerPrefix)) changes += learner.learn_from_line(line);
    pos = line_end + 1;
  }
  return changes;
}

struct LogScan {
  bool complete = false;       // read to its end without a read error
  std::uint64_t consumed = 0;  // bytes of complete lines read
  std::uint64_t changes = 0;
};

LogScan scan_log(RealmHosts& hosts, const std::filesystem::path& path, std::uint64_t start) {
  LogScan scan;
  std::ifstream in(path, std::ios::binary);
  if (!in) return scan;
  in.seekg(static_cast<std::streamoff>(start));
  if (!in) return scan;
  LineLearner learner(hosts);
  std::vector<char> buffer(kReadChunk);
  std::size_t held = 0;  // bytes of an unfinished line carried over
  while (true) {
    if (held == buffer.size()) {  // a line longer than the buffer
      if (buffer.size() >= kMaxLineBytes) return scan;
      buffer.resize(buffer.size() * 2);
    }
    in.read(buffer.data() + held, static_cast<std::streamsize>(buffer.size() - held));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return scan;
    const std::size_t filled = held + got;
    const std::string_view text(buffer.data(), filled);
    const std::size_t last_newline = text.rfind('\n');
    if (last_newline != std::string_view::npos) {
      const std::size_t whole = last_newline + 1;
      scan.changes += learn_from_lines(learner, text.substr(0, whole));
      scan.consumed += whole;
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
                buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
      held = filled - whole;
    } else {
      held = filled;
    }
    if (got == 0 || in.eof()) break;
  }
  scan.complete = true;
  return scan;
}

ordered_json read_scan_state(const std::filesystem::path& file) { return config::read_json_object(file); }

void write_scan_state(const std::filesystem::path& file, const ordered_json& state) {
  // Something there that is no regular file (a FIFO, a link to a device) is
  // left as it is.
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return;
  (void)platform::write_file_atomic(file, state.dump(2, ' ', false, ordered_json::error_handler_t::replace));
}

// The stored position of a log when it is a whole number not beyond `size`.
std::uint64_t stored_start(const ordered_json& state, const std::string& key, std::uint64_t size) {
  const auto it = state.find(key);
  if (it == state.end()) return 0;
  std::uint64_t value = 0;
  if (it->is_number_unsigned()) {
    value = it->get<std::uint64_t>();
  } else if (it->is_number_integer()) {
    const auto signed_value = it->get<std::int64_t>();
    if (signed_value < 0) return 0;
    value = static_cast<std::uint64_t>(signed_value);
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    if (!(d >= 0) || d != static_cast<double>(static_cast<std::uint64_t>(d))) return 0;
    value = static_cast<std::uint64_t>(d);
  } else {
    return 0;
  }
  return value <= size ? value : 0;
}

}  // namespace

std::uint64_t scan_logs_for_realms(RealmHosts& hosts, const std::filesystem::path& folder) {
  const auto state_file = folder / std::string(kRealmScanFileName);
  ordered_json state = read_scan_state(state_file);

  std::vector<std::filesystem::path> logs;
  std::set<std::string> present;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto& path = it->path();
    if (path.extension() != ".jsonl") continue;
    logs.push_back(path);
    present.insert(qv::path_to_utf8(path.filename()));
  }

  std::uint64_t total = 0;
  for (const auto& path : logs) {
    const std::string key = qv::path_to_utf8(path.filename());
    std::error_code size_error;
    const auto size = std::filesystem::file_size(path, size_error);
    if (size_error) continue;
    const std::uint64_t start = stored_start(state, key, size);
    if (start == size) continue;
    const LogScan scan = scan_log(hosts, path, start);
    if (!scan.complete) continue;  // the position stays; what was learned stays too
    if (scan.changes > 0) (void)hosts.save();
    state[key] = start + scan.consumed;
    write_scan_state(state_file, state);
    total += scan.changes;
  }

  std::vector<std::string> gone;
  for (const auto& item : state.items()) {
    if (!present.contains(item.key())) gone.push_back(item.key());
  }
  for (const auto& key : gone) state.erase(key);
  if (!gone.empty()) write_scan_state(state_file, state);
  return total;
}

}  // namespace qv::game
