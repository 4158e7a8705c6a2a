// The realm servers at https://s{n}.quelvane.test/tarsen-realm{k}.
//
// They answer the page's cross-origin posts, so every answer allows any
// origin and the preflight of an "application/octet-stream" post is
// answered. A realm request on a host that does not serve the realm gets
// "404 unknown realm" at once: a host probe moves on to the next host.
#include <chrono>

#include "game_standin_impl.hpp"
#include "qv/codec/decoder.hpp"
#include "qv/codec/records.hpp"

namespace qv::testing {

namespace {

constexpr std::string_view kRealmPath = "/tarsen-realm";
constexpr std::int64_t kProfilesRoute = 402;
constexpr std::int64_t kClanNamesRoute = 15200;

std::vector<std::pair<std::string, std::string>> cors_headers() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}};
}

HttpResponse realm_text(int status, std::string text) {
  auto headers = cors_headers();
  headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return {status, std::move(headers), std::move(text)};
}

HttpResponse realm_binary(std::string bytes) {
  auto headers = cors_headers();
  headers.emplace_back("Content-Type", "application/octet-stream");
  return {200, std::move(headers), std::move(bytes)};
}

std::optional<std::int64_t> realm_of(const std::string& target) {
  auto path = target.substr(0, target.find('?'));
  if (path.compare(0, kRealmPath.size(), kRealmPath) != 0) return std::nullopt;
  auto digits = path.substr(kRealmPath.size());
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(digits);
}

std::optional<std::int64_t> small_integer(const codec::PackNode& value) {
  auto number = codec::as_integer(value);
  if (!number || *number < INT64_MIN || *number > INT64_MAX) return std::nullopt;
  return static_cast<std::int64_t>(*number);
}

// Fills route, sequence, chunk ids and session from the first routed record.
void read_game_request(const std::string& body, StandinRequest& entry) {
  const auto records = codec::split_frames(codec::as_bytes(body));
  for (const auto& record : records) {
    if (!record.route) continue;
    if (*record.route >= INT64_MIN && *record.route <= INT64_MAX) {
      entry.route = static_cast<std::int64_t>(*record.route);
    }
    if (record.tag) entry.sequence = small_integer(*record.tag);
    if (!record.values.empty()) {
      if (const auto payload = record.values.front().if_array(); payload && !payload->empty()) {
        if (const auto ids = payload->front().if_array()) {
          for (const auto& id : *ids) {
            if (auto number = small_integer(id)) entry.chunk_ids.push_back(*number);
          }
        }
      }
    }
    codec::PackReader reader(record.body);
    if (auto value = codec::decode_value(reader)) {
      if (const auto map = value->root().if_map()) {
        if (const auto* sid = map->find("sid"); sid && sid->if_str()) entry.session = std::string(*sid->if_str());
      }
    }
    return;
  }
}

}  // namespace

void GameStandin::Impl::count_in_flight_locked(std::chrono::milliseconds delay) {
  const auto now = std::chrono::steady_clock::now();
  answers_due.erase(answers_due.begin(), answers_due.upper_bound(now));
  answers_due.insert(now + delay);
  most_in_flight = std::max(most_in_flight, answers_due.size());
}

HttpDecision GameStandin::Impl::handle_realm(const HttpRequest& request, int host_number) {
  StandinRequest entry = request_entry(request);
  entry.host_number = host_number;
  entry.realm = realm_of(request.target);
  if (request.method == "POST") read_game_request(request.body, entry);

  std::lock_guard lock(mutex);
  entry.on_realm_host = entry.realm && host_of(*entry.realm) == host_number;
  log_locked(entry);
  const StandinRequest& logged = entry;

  if (silent_hosts.count(host_number) > 0) return {std::nullopt};
  if (request.method == "OPTIONS") {
    auto headers = cors_headers();
    headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    headers.emplace_back("Access-Control-Allow-Headers",
                         request.headers.count("access-control-request-headers")
                             ? request.headers.at("access-control-request-headers")
                             : "Content-Type");
    headers.emplace_back("Access-Control-Max-Age", "600");
    return {HttpResponse{204, std::move(headers), {}}};
  }
  if (!logged.realm) return {realm_text(404, "not found")};
  if (!logged.on_realm_host) return {realm_text(404, "unknown realm")};
  if (request.method != "POST") return {realm_text(405, "method not allowed")};
  const std::int64_t realm = *logged.realm;
  if (hung_realms.count(realm) > 0) return {std::nullopt};
  if (!logged.route) return {realm_text(400, "no game record")};

  const codec::Int sequence = logged.sequence.value_or(0);
  HttpDecision decision;
  decision.delay = latency;
  if (sessions.count(logged.session) == 0) {
    decision.response = realm_binary(error_answer(sequence, "sessao invalida"));
    return decision;
  }
  count_in_flight_locked(latency);
  if (*logged.route == kProfilesRoute) {
    decision.response = realm_binary(profiles_answer(*world_locked(realm), sequence, logged.chunk_ids));
    return decision;
  }
  if (*logged.route == kClanNamesRoute) {
    decision.response = realm_binary(clan_names_answer(*world_locked(realm), sequence, logged.chunk_ids));
    return decision;
  }
  if (*logged.route != codec::kMapChunkRoute) {
    decision.response = realm_binary(error_answer(sequence, "rota desconhecida"));
    return decision;
  }
  if (auto failing = failing_chunks.find(realm); failing != failing_chunks.end()) {
    for (auto id : logged.chunk_ids) {
      auto hit = failing->second.find(id);
      if (hit == failing->second.end()) continue;
      decision.response = hit->second == ChunkError::http_error
                              ? realm_text(500, "internal error")
                              : realm_binary(error_answer(sequence, "falha ao ler o mapa"));
      return decision;
    }
  }
  const auto now = server_time.value_or(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
  decision.response = realm_binary(map_answer(*world_locked(realm), sequence, logged.chunk_ids, now));
  return decision;
}

}  // namespace qv::testing
