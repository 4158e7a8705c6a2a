#include "qv/game/realm_hosts.hpp"

#include <charconv>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "qv/codec/pack_value.hpp"
#include "qv/config/json_files.hpp"
#include "qv/game/game_transport.hpp"
#include "qv/platform/files.hpp"

namespace qv::game {
namespace {

using ordered_json = nlohmann::ordered_json;

// The realm number of a "hosts" key: an optional sign, then decimal digits
// only.
std::optional<std::int64_t> parse_realm_key(std::string_view key) {
  std::string_view digits = key;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::string text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_i64(std::string_view digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// "https?://(host)/tarsen-realm(digits)" over text; the host and the number
// take the Unicode classes of word characters and decimal digits.
const RE2& realm_url_regex() {
  static const RE2 regex(R"(https?://((?:[\pL\pM\pN\p{Pc}.-])+)/tarsen-realm(\p{Nd}+))");
  return regex;
}

}  // namespace

RealmHosts::RealmHosts(std::filesystem::path path, std::string_view host_pattern)
    : path_(std::move(path)), matcher_(host_pattern) {}

RealmHosts RealmHosts::load(const std::filesystem::path& path, std::string_view host_pattern) {
  RealmHosts hosts(path, host_pattern);
  hosts.reload();
  return hosts;
}

void RealmHosts::reload() {
  hosts_.clear();
  damaged_ = false;
  if (path_.empty()) return;
  // Not a regular file, too large, not JSON, a byte-order mark or nesting
  // too deep: damaged.
  auto read = config::read_json_file(path_);
  if (read.damage) {
    damaged_ = true;
    return;
  }
  if (!read.value) return;
  const ordered_json& root = *read.value;
  const auto* members = root.is_object() && root.contains("hosts") ? &root["hosts"] : nullptr;
  if (members == nullptr || !members->is_object()) {
    damaged_ = true;
    return;
  }
  for (const auto& [key, value] : members->items()) {
    const auto realm = parse_realm_key(key);
    if (!realm || !value.is_string()) continue;
    hosts_[*realm] = value.get<std::string>();
  }
}

Result<void> RealmHosts::save() {
  if (damaged_) {
    // What could not be read is kept beside the new file, never lost: when
    // it cannot be kept, nothing is written over it.
    std::error_code ignored;
    if (std::filesystem::exists(path_, ignored)) {
      auto copy = platform::keep_damaged_copy(path_);
      if (!copy) return fail(fmt::format("could not keep the damaged file aside: {}", copy.error()));
    }
    damaged_ = false;
  }
  ordered_json members = ordered_json::object();
  for (const auto& [realm, host] : hosts_) members[std::to_string(realm)] = host;
  ordered_json root = ordered_json::object();
  root["hosts"] = std::move(members);
  const std::string text = root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
  return platform::write_file_atomic(path_, text);
}

bool RealmHosts::insert_url(std::int64_t realm, std::string_view text) {
  std::string host;
  if (auto parsed = parse_realm_url(text)) {
    host = std::move(parsed->second);
  } else {
    host = std::string(text);
  }
  if (host.empty() || !matcher_.is_realm_host(host)) return false;
  auto [it, inserted] = hosts_.try_emplace(realm, host);
  if (inserted) return true;
  if (it->second == host) return false;
  it->second = std::move(host);
  return true;
}

std::optional<std::string> RealmHosts::realm_url(std::int64_t realm) const {
  const auto it = hosts_.find(realm);
  if (it == hosts_.end()) return std::nullopt;
  return realm_endpoint_url(it->second, realm);
}

std::optional<std::string> RealmHosts::host(std::int64_t realm) const {
  const auto it = hosts_.find(realm);
  if (it == hosts_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::int64_t> RealmHosts::realms() const {
  std::vector<std::int64_t> out;
  out.reserve(hosts_.size());
  for (const auto& entry : hosts_) out.push_back(entry.first);
  return out;
}

std::string realm_endpoint_url(std::string_view host, std::int64_t realm) {
  return "https://" + std::string(host) + "/tarsen-realm" + std::to_string(realm);
}

std::optional<std::pair<std::int64_t, std::string>> parse_realm_url(std::string_view text) {
  std::string host;
  std::string digits;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), realm_url_regex(), &host, &digits)) {
    return std::nullopt;
  }
  const auto realm = parse_i64(digits);
  if (!realm) return std::nullopt;
  return std::make_pair(*realm, std::move(host));
}

std::vector<std::string> candidate_hosts(const RealmHosts& hosts) {
  std::vector<std::string> out;
  auto add = [&out](const std::string& host) {
    for (const auto& listed : out) {
      if (listed == host) return;
    }
    out.push_back(host);
  };
  for (const auto& entry : hosts.hosts()) add(entry.second);
  for (std::int64_t n = 1; n <= kNumberedHostCount; ++n) add(fill_host_pattern(hosts.matcher().pattern(), n));
  return out;
}

std::optional<std::string> resolve_realm_url(SharedRealmHosts& shared, std::int64_t realm,
                                             const std::atomic<bool>& stop, GameTransport& transport) {
  RealmHosts copy;
  {
    std::lock_guard lock(shared.mutex);
    if (auto url = shared.hosts.realm_url(realm)) return url;
    copy = shared.hosts;
  }
  const codec::Int first_chunk[] = {0};
  const codec::PackValue payload = map_request_payload(first_chunk);
  for (const auto& host : candidate_hosts(copy)) {
    if (stop.load()) continue;
    const std::string url = realm_endpoint_url(host, realm);
    const auto reply = transport.request(codec::kMapChunkRoute, payload, url, false, kGameRequestTimeout);
    if (!reply) continue;
    std::lock_guard lock(shared.mutex);
    if (shared.hosts.insert_url(realm, host)) (void)shared.hosts.save();
    return url;
  }
  return std::nullopt;
}

}  // namespace qv::game
