// The local game: one HTTPS server on 127.0.0.1 that plays the game's web
// site and its realm servers for the browser tests and the benchmarks.
//
// It answers by Host header:
//   https://quelvane.test/en/                 the game page (title contains
//       "Quelvane"; window.app.webglInterface; the login form of the chosen
//       variant; once logged in, a route-312 map request to its home realm
//       about every second, alternately by fetch and by XMLHttpRequest)
//   https://s{n}.quelvane.test/tarsen-realm{k} the realm endpoints: route-312
//       requests get the asked map chunks of realm k from a seeded world
//       (Mercenary Exchange houses with marches heading to them, and other
//       objects, and the cities of the realm's owners) and route-402
//       requests the profiles of the players asked (planted_players()),
//       when realm k lives on host n; on any other host a request
//       for realm k gets "404 unknown realm", as a probe expects.
// Browsers reach it through --host-resolver-rules (host_resolver_rules())
// and --ignore-certificate-errors; plain clients connect to 127.0.0.1:port()
// with SNI and Host set, and may verify against certificate_file().
//
// Requests carry the session in their record body, as the game's do: the
// first header value is [312, sequence, client build], the payload
// [[chunk ids], [0 per id], [], []], and the body the encoded map
// {"sid": session, "realm": k, "client": "web"}. A good answer is a route-5
// server-time record, then one route-312 record tagged with the request's
// sequence number whose one value is the list of the asked chunk payloads
// (ids outside 0..2499 give empty chunks). A realm request without a live
// session, or of another route, gets an error answer: a route-5 record
// only. The page's preflights are answered and every realm answer allows
// any origin.
//
// What tests may read or drive in the page (web/game/game.js):
//   window.__standinEvents  every input event the page received, in order:
//                           {type, key, code, x, y, button, target (id or tag)}
//   window.__standinPage    {state, sent, answered, failed, by_fetch, by_xhr,
//                           last_error, bridge_calls} of its own map requests
//   #game-canvas, #chat-input  the game and a text field (logged in)
//   #open-login             the opener (login_modal, lazy_form); #promo the
//                           longer "Log in to claim your reward" opener
//   #{form}-login, #{form}-password, #{form}-submit  the login form's
//                           fields, form being "screen", "modal" or "lazy";
//                           #register-email the registration field
//   #login-error            shown after a rejected login
//   window.__standinChat    {opened, logi, rest_status} of the chat opening
//                           (options.chat; web/game/chat.js)
// https://quelvane.test/en/screen/ is the game as the screen route sees it,
// laid out for a 1280 x 720 viewport (web/game/screen/): the map with the
// magnifier #lupa, the search #search ("Enter coordinates", #realm, #cx,
// #cy, #go), the house #house and its window #merc ("Mercenary Exchange",
// #copy, a red close 'X'), the chat menu #chatmenu and the chat #chat
// ("Chats", #chat-houses, #chat-trade, #paste, #send); on demand a shop, a
// notice with a red close 'X' and the city screen. window.__standinScreen
// records each message sent ({chat, text}) and each click on a red 'X'.
// The logged-in page calls window.app.webglInterface with
// {"method": "getNotificationsState", "params": {}} at once and every 2 s.
//
// The certificate is made at start by the openssl command in a temporary
// folder that the destructor removes. The server runs on its own thread; the
// destructor stops it and closes every connection, hung ones included.
// Every member function is thread-safe.
#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/base/result.hpp"

namespace qv::testing {

// How the site asks a visitor without a session to log in. The variant is
// server state: it holds across reloads and navigation back to /en/.
enum class LoginVariant {
  // A login screen: e-mail, password and a "Log in" button in a form, with
  // a social-login button and a password-recovery link beside it.
  login_screen,
  // A landing page with a visible registration form (its own e-mail field)
  // and "Log in" / "Log in to claim your reward" openers of a hidden login
  // modal whose form is in the document from the start.
  login_modal,
  // Only a "Log in" opener; the form is built when the opener is clicked,
  // so the document holds no password field before that.
  lazy_form,
  // The login screen, but the site rejects every password: the page comes
  // back with "Wrong e-mail or password." and the form.
  rejected_password,
  // Every visitor already has a session: the game shows at once.
  already_authenticated,
};

// How a realm answers a request that asks for a failing chunk.
enum class ChunkError {
  missing_route,  // 200 with only a route-5 error record (no route 312)
  http_error,     // 500 Internal Server Error
};

// Form names in LoginPost::form.
inline constexpr std::string_view kScreenForm = "screen";
inline constexpr std::string_view kModalForm = "modal";
inline constexpr std::string_view kLazyForm = "lazy";
inline constexpr std::string_view kRegisterForm = "register";

// An alert text that the program's crash pattern recognises.
inline constexpr std::string_view kCrashAlertText =
    "RuntimeError: memory access out of bounds at wasm://wasm/0139a7c2:wasm-function[4711]:0x1b2c3";

struct PlantedMarch {
  std::string player;
  std::int64_t units = 0;
  std::int64_t arrival = 0;
};

// A Mercenary Exchange house of the seeded world, with the marches heading
// to it, all shown in the same chunk. A sweep of the whole realm finds
// exactly these. planted_houses() lists them by ascending chunk id.
struct PlantedHouse {
  std::int64_t k = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t chunk_id = 0;
  std::vector<PlantedMarch> marches;  // in the order the chunk lists them
};

// An owner of cities in a realm of the seeded world, as the realm's
// profiles (route 402) tell of them, and the city a scan keeps for them.
// Every realm has options.owners_per_realm owners; the first owns two
// cities in one chunk (listed second: the one at city_x + 1), and one more
// player, who owns no city of the realm, shows a city of the next realm in
// its map and a profile in every profiles answer of the realm.
struct PlantedPlayer {
  std::int64_t id = 0;
  std::string account;  // "qv:<id>"
  std::string name;
  std::optional<std::int64_t> might;
  std::optional<std::int64_t> clan_id;
  std::string clan;      // the clan tag; empty without a clan
  std::int64_t realm = 0;
  std::int64_t city_chunk = 0;
  std::int64_t city_x = 0;
  std::int64_t city_y = 0;
};

// How the logged-in page opens the game's chat (web/game/chat.js).
enum class ChatOpening {
  // The chat socket; its LOGI brings the session key, then one REST call.
  socket,
  // No socket: one fetch with a Headers object carrying `session_key` to
  // the user's own channel list (the user in the path).
  rest_fetch,
  // No socket: one XMLHttpRequest carrying `session_key` to a path without
  // the user.
  rest_xhr,
};

// The game's chat as the page opens it: the chat service's domain and
// application id, the page's chat user and what it opens with.
struct GameChatOptions {
  std::string domain;
  std::string app_id;
  std::string user_id;
  std::string session_key;  // for the rest_* openings
  ChatOpening opening = ChatOpening::socket;
  // The users whose chat databases the page keeps in IndexedDB
  // ("sendbird@<app>/<id>.db"); empty means only user_id.
  std::vector<std::string> stored_users;
};

struct GameStandinOptions {
  // Seed of every realm's world; the same seed gives the same houses.
  std::uint64_t seed = 1;
  // Realm k -> n of its host s{n}.quelvane.test. A realm not listed lives
  // on host 1 + k % 4.
  std::map<std::int64_t, int> realm_hosts;
  // The realm the page's own map requests go to.
  std::int64_t page_realm = 5;
  // The page's pace between its own map requests.
  std::chrono::milliseconds page_interval{1000};
  // The only credentials the login form accepts; an empty login accepts any
  // non-empty login and password.
  std::string login;
  std::string password;
  LoginVariant login_variant = LoginVariant::login_screen;
  // City owners in every realm's world.
  std::size_t owners_per_realm = 57;
  // When set, the logged-in page opens this chat.
  std::optional<GameChatOptions> chat;
};

// One HTTP request as the server received it.
struct StandinRequest {
  std::string host;    // Host header without the port, lower case
  std::string path;    // target, query included
  std::string method;  // "GET", "POST", "OPTIONS", ...
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;    // raw bytes
  int host_number = 0;                 // n of s{n}.quelvane.test; 0 otherwise
  std::optional<std::int64_t> realm;   // k of /tarsen-realm{k}
  // Read from a game record in the body (route-312 requests and others).
  std::optional<std::int64_t> route;
  std::optional<std::int64_t> sequence;
  std::vector<std::int64_t> chunk_ids;
  std::string session;                 // the "sid" the record body carried
  // The request reached the host that serves its realm.
  bool on_realm_host = false;
};

// One POST of a login or registration form of the page.
struct LoginPost {
  std::string form;      // kScreenForm, kModalForm, kLazyForm or kRegisterForm
  std::string login;
  std::string password;
  bool accepted = false;  // a session was opened
};

class GameStandin {
 public:
  // Makes the certificate, binds 127.0.0.1 port 0 and starts serving.
  // Fails with the reason (openssl missing or failing, no socket, no web
  // files).
  static Result<std::unique_ptr<GameStandin>> start(GameStandinOptions options = {});
  ~GameStandin();
  GameStandin(const GameStandin&) = delete;
  GameStandin& operator=(const GameStandin&) = delete;

  // [Addresses]
  std::uint16_t port() const;
  std::string game_url() const;            // "https://quelvane.test/en/"
  std::string realm_host_pattern() const;  // "s{}.quelvane.test"
  std::string realm_host(std::int64_t realm) const;  // "s{n}.quelvane.test"
  std::string realm_url(std::int64_t realm) const;   // "https://s{n}.quelvane.test/tarsen-realm{k}"
  // "MAP quelvane.test 127.0.0.1:{port}, MAP *.quelvane.test 127.0.0.1:{port}"
  std::string host_resolver_rules() const;
  // The server's self-signed certificate (PEM), valid for quelvane.test,
  // *.quelvane.test and 127.0.0.1.
  std::string certificate_file() const;

  // [World]
  // The houses of realm k's world (built on first use, deterministic).
  std::vector<PlantedHouse> planted_houses(std::int64_t realm) const;
  // The owners of realm k's cities, ascending id.
  std::vector<PlantedPlayer> planted_players(std::int64_t realm) const;
  // Moves realm k to host n (takes effect for the next request).
  void set_realm_host(std::int64_t realm, int host_number);

  // [Login]
  void set_login_variant(LoginVariant variant);
  // Ends every session: every page shows its login again after a reload.
  void end_sessions();
  std::vector<LoginPost> login_posts() const;
  // Opens a session as a successful login would and returns its id (the
  // value of the "qv_sid" cookie and of "sid" in request bodies).
  std::string open_session(const std::string& login = "tester");
  // A route-312 request record exactly as the page builds it.
  std::vector<std::uint8_t> map_request(const std::string& session, std::int64_t realm,
                                        const std::vector<std::int64_t>& chunk_ids,
                                        std::int64_t sequence) const;
  // A request record of any route as the page builds it: route 312 as
  // map_request() does, any other with the payload [[ids]].
  std::vector<std::uint8_t> game_request(const std::string& session, std::int64_t realm, std::int64_t route,
                                         const std::vector<std::int64_t>& ids, std::int64_t sequence) const;

  // [Page]
  // Whether logged-in pages send their own map requests (on by default);
  // off plays a game that never finishes loading.
  void set_page_traffic(bool on);
  // The next page that polls (within about a second) shows this alert.
  void show_crash_alert(std::string text = std::string(kCrashAlertText));

  // [Faults]
  // Requests for realm k are read and never answered.
  void hang_realm(std::int64_t realm, bool hang = true);
  // A request for realm k that asks for any of these chunks gets an error.
  void fail_chunks(std::int64_t realm, const std::vector<std::int64_t>& chunk_ids,
                   ChunkError form = ChunkError::missing_route);
  // Every request to host s{n} (preflights included) is never answered.
  void silence_host(int host_number, bool silent = true);
  // Every realm answer waits this long before it is sent.
  void set_answer_latency(std::chrono::milliseconds latency);
  // The server time (Unix seconds) that map answers carry in their route-5
  // record; nothing goes back to the clock. A set time makes the answer to
  // a request the same bytes whenever it is sent.
  void set_server_time(std::optional<std::int64_t> unix_seconds);
  // Ends hangs, failing chunks, silent hosts and latency. Requests already
  // hanging stay unanswered.
  void clear_faults();

  // [Log]
  std::vector<StandinRequest> requests() const;
  // Route-312 requests for realm k that reached its own host, the page's
  // own among them: to count only the program's, sweep a realm other than
  // options.page_realm or turn the page's traffic off first.
  std::size_t map_request_count(std::int64_t realm) const;
  // The most realm requests that were waiting for their answer at once
  // since the start or the last clear_log().
  std::size_t most_realm_requests_in_flight() const;
  // Waits until map_request_count(realm) >= count; false at the time-out.
  bool wait_for_map_requests(std::int64_t realm, std::size_t count,
                             std::chrono::milliseconds timeout) const;
  // Waits until login_posts() holds at least `count` posts.
  bool wait_for_login_posts(std::size_t count, std::chrono::milliseconds timeout) const;
  // Forgets the request log, the counts and the login posts.
  void clear_log();

 private:
  struct Impl;
  explicit GameStandin(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::testing
