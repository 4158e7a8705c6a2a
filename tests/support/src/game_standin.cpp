// The game stand-in's public face: start-up (certificate, web files, server),
// the test controls and the request log.
#include <openssl/evp.h>

#include <fmt/format.h>

#include <array>
#include <cctype>

#include "game_standin_impl.hpp"
#include "test_certificate.hpp"
#include "qv/codec/records.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

// The files of web/game that the site serves under /en/.
constexpr std::array<const char*, 4> kWebFiles = {"index.html", "game.js", "game.css", "chat.js"};

}  // namespace

// [Helpers shared by the site and the realms]

HttpResponse text_response(int status, std::string text) {
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}},
          std::move(text)};
}

HttpResponse json_response(const std::string& json) {
  return {200, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, json};
}

std::string base64_encode(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  out.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
  return out;
}

std::string cookie_value(const std::string& header, std::string_view name) {
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    auto item = header.substr(pos, end - pos);
    auto first = item.find_first_not_of(' ');
    item = first == std::string::npos ? "" : item.substr(first);
    auto eq = item.find('=');
    if (eq != std::string::npos && std::string_view(item).substr(0, eq) == name) {
      return item.substr(eq + 1);
    }
    pos = end + 1;
  }
  return {};
}

std::map<std::string, std::string> parse_form(const std::string& body) { return decode_fields(body, true); }

// [Impl]

GameStandin::Impl::Impl(GameStandinOptions opts)
    : options(std::move(opts)),
      realm_hosts(options.realm_hosts),
      variant(options.login_variant),
      token_source(std::random_device{}()) {}

int GameStandin::Impl::host_of(std::int64_t realm) const {
  auto found = realm_hosts.find(realm);
  if (found != realm_hosts.end()) return found->second;
  return 1 + static_cast<int>(((realm % 4) + 4) % 4);
}

std::string GameStandin::Impl::realm_url_locked(std::int64_t realm) const {
  return fmt::format("https://s{}.{}/tarsen-realm{}", host_of(realm), kGameDomain, realm);
}

std::string GameStandin::Impl::new_session_locked(const std::string& login) {
  std::string id;
  do {
    id = fmt::format("{:016x}{:016x}", token_source(), token_source());
  } while (sessions.count(id) > 0);
  sessions[id] = SiteSession{login};
  return id;
}

std::shared_ptr<const RealmWorld> GameStandin::Impl::world_locked(std::int64_t realm) const {
  auto& slot = worlds[realm];
  if (!slot) {
    RealmWorld world = build_realm_world(options.seed, realm);
    plant_players(world, options.seed, options.owners_per_realm);
    slot = std::make_shared<const RealmWorld>(std::move(world));
  }
  return slot;
}

std::vector<std::uint8_t> GameStandin::Impl::page_request_locked(
    const std::string& session, std::int64_t realm, const std::vector<std::int64_t>& chunk_ids,
    std::int64_t sequence) const {
  std::vector<codec::Int> ids(chunk_ids.begin(), chunk_ids.end());
  auto body = session_body(session, realm);
  return codec::testing::map_request_record(sequence, ids, {codec::PackValue(kClientBuild)}, body);
}

void GameStandin::Impl::log_locked(StandinRequest entry) {
  if (entry.on_realm_host && entry.route == codec::kMapChunkRoute && entry.realm) {
    ++map_counts[*entry.realm];
  }
  log.push_back(std::move(entry));
  changed.notify_all();
}

StandinRequest request_entry(const HttpRequest& request) {
  StandinRequest entry;
  entry.host = request.host;
  entry.path = request.target;
  entry.method = request.method;
  entry.headers = request.headers;
  entry.body = request.body;
  return entry;
}

HttpDecision GameStandin::Impl::handle(const HttpRequest& request) {
  if (request.host == kGameDomain) return handle_site(request);
  // s{n}.quelvane.test
  const std::string suffix = "." + std::string(kGameDomain);
  const auto& host = request.host;
  if (host.size() > suffix.size() + 1 && host[0] == 's' &&
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0) {
    auto digits = host.substr(1, host.size() - suffix.size() - 1);
    if (!digits.empty() && digits.size() < 6 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
      return handle_realm(request, std::stoi(digits));
    }
  }
  {
    std::lock_guard lock(mutex);
    log_locked(request_entry(request));
  }
  return {text_response(404, "no such site")};
}

// [GameStandin]

Result<std::unique_ptr<GameStandin>> GameStandin::start(GameStandinOptions options) {
  auto impl = std::make_unique<Impl>(std::move(options));

  for (const char* name : kWebFiles) {
    auto path = fs::path(QV_SUPPORT_WEB_DIR) / "game" / name;
    auto text = platform::read_file(path);
    if (!text) return fail("game stand-in: " + text.error());
    impl->web_files[name] = std::move(*text);
  }

  std::string why;
  auto folder = make_unique_folder(fs::temp_directory_path(), "qv-game-standin-", &why);
  if (!folder) return fail("game stand-in: " + why);
  impl->temp_dir = std::move(*folder);
  impl->certificate = impl->temp_dir / "cert.pem";
  impl->key = impl->temp_dir / "key.pem";
  std::unique_ptr<GameStandin> standin(new GameStandin(std::move(impl)));
  if (auto made = make_test_certificate(standin->impl_->certificate, standin->impl_->key,
                                         {"quelvane.test", "*.quelvane.test"}, "game stand-in"); !made) {
    return fail(made.error());
  }

  Impl* raw = standin->impl_.get();
  auto server = TlsHttpServer::start(raw->certificate, raw->key,
                                     [raw](const HttpRequest& request) { return raw->handle(request); });
  if (!server) return fail(server.error());
  raw->server = std::move(*server);
  return standin;
}

GameStandin::GameStandin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GameStandin::~GameStandin() {
  impl_->server.reset();
  if (!impl_->temp_dir.empty()) {
    std::error_code ignored;
    fs::remove_all(impl_->temp_dir, ignored);
  }
}

std::uint16_t GameStandin::port() const { return impl_->server ? impl_->server->port() : 0; }

std::string GameStandin::game_url() const { return fmt::format("https://{}/en/", kGameDomain); }

std::string GameStandin::realm_host_pattern() const { return fmt::format("s{{}}.{}", kGameDomain); }

std::string GameStandin::realm_host(std::int64_t realm) const {
  std::lock_guard lock(impl_->mutex);
  return fmt::format("s{}.{}", impl_->host_of(realm), kGameDomain);
}

std::string GameStandin::realm_url(std::int64_t realm) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->realm_url_locked(realm);
}

std::string GameStandin::host_resolver_rules() const {
  return fmt::format("MAP {0} 127.0.0.1:{1}, MAP *.{0} 127.0.0.1:{1}", kGameDomain, port());
}

std::string GameStandin::certificate_file() const { return impl_->certificate.string(); }

std::vector<PlantedHouse> GameStandin::planted_houses(std::int64_t realm) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->world_locked(realm)->houses;
}

std::vector<PlantedPlayer> GameStandin::planted_players(std::int64_t realm) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->world_locked(realm)->players;
}

void GameStandin::set_realm_host(std::int64_t realm, int host_number) {
  std::lock_guard lock(impl_->mutex);
  impl_->realm_hosts[realm] = host_number;
}

void GameStandin::set_login_variant(LoginVariant variant) {
  std::lock_guard lock(impl_->mutex);
  impl_->variant = variant;
}

void GameStandin::end_sessions() {
  std::lock_guard lock(impl_->mutex);
  impl_->sessions.clear();
}

std::vector<LoginPost> GameStandin::login_posts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->login_posts;
}

std::string GameStandin::open_session(const std::string& login) {
  std::lock_guard lock(impl_->mutex);
  return impl_->new_session_locked(login);
}

std::vector<std::uint8_t> GameStandin::map_request(const std::string& session, std::int64_t realm,
                                                   const std::vector<std::int64_t>& chunk_ids,
                                                   std::int64_t sequence) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->page_request_locked(session, realm, chunk_ids, sequence);
}

std::vector<std::uint8_t> GameStandin::game_request(const std::string& session, std::int64_t realm,
                                                    std::int64_t route, const std::vector<std::int64_t>& ids,
                                                    std::int64_t sequence) const {
  if (route == codec::kMapChunkRoute) return map_request(session, realm, ids, sequence);
  codec::Array id_values(ids.begin(), ids.end());
  return codec::testing::game_record(route, codec::PackValue(sequence),
                                     {codec::PackValue(codec::Array{codec::PackValue(std::move(id_values))})},
                                     {codec::PackValue(kClientBuild)}, session_body(session, realm));
}

void GameStandin::set_page_traffic(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->page_traffic = on;
}

void GameStandin::show_crash_alert(std::string text) {
  std::lock_guard lock(impl_->mutex);
  impl_->pending_alert = std::move(text);
}

void GameStandin::hang_realm(std::int64_t realm, bool hang) {
  std::lock_guard lock(impl_->mutex);
  if (hang) {
    impl_->hung_realms.insert(realm);
  } else {
    impl_->hung_realms.erase(realm);
  }
}

void GameStandin::fail_chunks(std::int64_t realm, const std::vector<std::int64_t>& chunk_ids,
                              ChunkError form) {
  std::lock_guard lock(impl_->mutex);
  for (auto id : chunk_ids) impl_->failing_chunks[realm][id] = form;
}

void GameStandin::silence_host(int host_number, bool silent) {
  std::lock_guard lock(impl_->mutex);
  if (silent) {
    impl_->silent_hosts.insert(host_number);
  } else {
    impl_->silent_hosts.erase(host_number);
  }
}

void GameStandin::set_answer_latency(std::chrono::milliseconds latency) {
  std::lock_guard lock(impl_->mutex);
  impl_->latency = latency;
}

void GameStandin::set_server_time(std::optional<std::int64_t> unix_seconds) {
  std::lock_guard lock(impl_->mutex);
  impl_->server_time = unix_seconds;
}

void GameStandin::clear_faults() {
  std::lock_guard lock(impl_->mutex);
  impl_->hung_realms.clear();
  impl_->failing_chunks.clear();
  impl_->silent_hosts.clear();
  impl_->latency = std::chrono::milliseconds(0);
}

std::vector<StandinRequest> GameStandin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t GameStandin::map_request_count(std::int64_t realm) const {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->map_counts.find(realm);
  return found == impl_->map_counts.end() ? 0 : found->second;
}

std::size_t GameStandin::most_realm_requests_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->most_in_flight;
}

bool GameStandin::wait_for_map_requests(std::int64_t realm, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    auto found = impl_->map_counts.find(realm);
    return found != impl_->map_counts.end() && found->second >= count;
  });
}

bool GameStandin::wait_for_login_posts(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->login_posts.size() >= count; });
}

void GameStandin::clear_log() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
  impl_->map_counts.clear();
  impl_->login_posts.clear();
  impl_->answers_due.clear();
  impl_->most_in_flight = 0;
}

}  // namespace qv::testing
