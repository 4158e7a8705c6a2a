// The game stand-in's state and its two faces: the site (game_standin_site.cpp)
// and the realm servers (game_standin_realm.cpp). The handlers run on the
// server thread; the public API runs on the tests' threads; both meet under
// `mutex`.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game_standin_http.hpp"
#include "game_standin_world.hpp"
#include "qv/testing/game_standin.hpp"

namespace qv::testing {

inline constexpr std::string_view kGameDomain = "quelvane.test";
inline constexpr std::string_view kSessionCookie = "qv_sid";

// One logged-in visitor.
struct SiteSession {
  std::string login;
  std::int64_t next_sequence = 1000;  // the page's own request numbers
  std::int64_t ticks = 0;             // map requests built for this session
};

// The request-log entry of `request`: what every site records alike.
StandinRequest request_entry(const HttpRequest& request);

struct GameStandin::Impl {
  explicit Impl(GameStandinOptions opts);

  // Every request of the server, on the server thread.
  HttpDecision handle(const HttpRequest& request);
  HttpDecision handle_site(const HttpRequest& request);
  HttpDecision handle_realm(const HttpRequest& request, int host_number);

  // Requires: mutex held.
  int host_of(std::int64_t realm) const;
  std::string realm_url_locked(std::int64_t realm) const;
  std::string new_session_locked(const std::string& login);
  std::shared_ptr<const RealmWorld> world_locked(std::int64_t realm) const;
  std::vector<std::uint8_t> page_request_locked(const std::string& session, std::int64_t realm,
                                                const std::vector<std::int64_t>& chunk_ids,
                                                std::int64_t sequence) const;
  void log_locked(StandinRequest entry);
  // Counts a realm answer that goes out after `delay`.
  void count_in_flight_locked(std::chrono::milliseconds delay);

  // Constant after start.
  GameStandinOptions options;
  std::filesystem::path temp_dir;
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::map<std::string, std::string> web_files;  // file name -> content

  mutable std::mutex mutex;
  mutable std::condition_variable changed;  // the log or the login posts grew
  // Guarded by mutex.
  std::map<std::int64_t, int> realm_hosts;
  LoginVariant variant = LoginVariant::login_screen;
  std::map<std::string, SiteSession> sessions;  // by session id
  bool page_traffic = true;
  std::optional<std::string> pending_alert;
  std::set<std::int64_t> hung_realms;
  std::map<std::int64_t, std::map<std::int64_t, ChunkError>> failing_chunks;
  std::set<int> silent_hosts;
  std::chrono::milliseconds latency{0};
  std::optional<std::int64_t> server_time;
  std::vector<StandinRequest> log;
  std::map<std::int64_t, std::size_t> map_counts;
  std::vector<LoginPost> login_posts;
  // When each realm answer held back goes out; the most at once.
  std::multiset<std::chrono::steady_clock::time_point> answers_due;
  std::size_t most_in_flight = 0;
  mutable std::map<std::int64_t, std::shared_ptr<const RealmWorld>> worlds;
  std::mt19937_64 token_source;

  // Last, so that it stops before the state it calls into goes away.
  std::unique_ptr<TlsHttpServer> server;
};

// Small pieces shared by the two faces.
HttpResponse text_response(int status, std::string text);
HttpResponse json_response(const std::string& json);
std::string base64_encode(const std::string& bytes);
// The value of cookie `name` in a Cookie header, or "".
std::string cookie_value(const std::string& header, std::string_view name);
// application/x-www-form-urlencoded fields.
std::map<std::string, std::string> parse_form(const std::string& body);

}  // namespace qv::testing
