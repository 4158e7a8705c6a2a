// The game stand-in seen by a plain HTTPS client: TLS to 127.0.0.1 with the
// game's host names in SNI and Host, as a browser mapped onto it sends them.
#include "qv/testing/game_standin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cctype>
#include <chrono>
#include <optional>
#include <set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "qv/codec/decoder.hpp"
#include "qv/codec/map_chunk.hpp"
#include "qv/codec/records.hpp"
#include "qv/codec/value_text.hpp"

namespace qv::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using nlohmann::json;

// [Plain client]

struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct Call {
  std::string host = "quelvane.test";
  std::string method = "GET";
  std::string target = "/en/";
  std::string body;
  std::map<std::string, std::string> headers;
  std::chrono::milliseconds timeout = 10s;
  // Verify the server against this CA file and the host name.
  std::string verify_with;
};

// One request on a fresh connection; nullopt when no answer came in time.
std::optional<Reply> call(std::uint16_t port, const Call& c) {
  asio::io_context io;
  ssl::context context(ssl::context::tls_client);
  if (c.verify_with.empty()) {
    context.set_verify_mode(ssl::verify_none);
  } else {
    context.load_verify_file(c.verify_with);
    context.set_verify_mode(ssl::verify_peer);
  }
  beast::ssl_stream<beast::tcp_stream> stream(io, context);
  SSL_set_tlsext_host_name(stream.native_handle(), c.host.c_str());
  if (!c.verify_with.empty()) stream.set_verify_callback(ssl::host_name_verification(c.host));

  http::request<http::string_body> request(http::string_to_verb(c.method), c.target, 11);
  request.set(http::field::host, c.host);
  for (const auto& [name, value] : c.headers) request.set(name, value);
  request.body() = c.body;
  request.prepare_payload();

  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  bool done = false;
  beast::get_lowest_layer(stream).async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) return;
        stream.async_handshake(ssl::stream_base::client, [&](beast::error_code ec) {
          if (ec) return;
          http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
            if (ec) return;
            http::async_read(stream, buffer, response, [&](beast::error_code ec, std::size_t) {
              done = !ec;
            });
          });
        });
      });
  io.run_for(c.timeout);
  if (!done) return std::nullopt;
  Reply reply;
  reply.status = static_cast<int>(response.result_int());
  for (const auto& field : response) {
    std::string name(field.name_string());
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    reply.headers[name] = std::string(field.value());
  }
  reply.body = response.body();
  return reply;
}

std::string base64_decode(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts the zero bytes that the padding stands for.
  std::size_t padding = 0;
  while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

std::string bytes_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::string form_body(const std::string& form, const std::string& login, const std::string& password) {
  return "form=" + form + "&login=" + login + "&password=" + password;
}

std::string session_of(const Reply& reply) {
  auto found = reply.headers.find("set-cookie");
  if (found == reply.headers.end()) return {};
  const std::string& cookie = found->second;
  const std::string prefix = "qv_sid=";
  if (cookie.rfind(prefix, 0) != 0) return {};
  return cookie.substr(prefix.size(), cookie.find(';') - prefix.size());
}

Reply post_realm(GameStandin& game, std::int64_t realm, const std::string& bytes, int host = 0) {
  Call c;
  c.host = host == 0 ? game.realm_host(realm) : "s" + std::to_string(host) + ".quelvane.test";
  c.method = "POST";
  c.target = "/tarsen-realm" + std::to_string(realm);
  c.body = bytes;
  c.headers = {{"Content-Type", "application/octet-stream"}};
  auto reply = call(game.port(), c);
  EXPECT_TRUE(reply) << "no answer from " << c.host << c.target;
  return reply.value_or(Reply{});
}

std::vector<codec::FrameRecord> records_of(const std::string& body, codec::Int route) {
  std::vector<codec::FrameRecord> kept;
  for (auto& record : codec::split_frames(codec::as_bytes(body))) {
    if (record.route == route) kept.push_back(std::move(record));
  }
  return kept;
}

struct FoundHouse {
  std::int64_t k, x, y;
  std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> marches;
  bool operator==(const FoundHouse&) const = default;
};

// What a sweep would pick out of an answer: houses and the marches heading
// to them, from the codec's own views.
std::vector<FoundHouse> houses_in(const std::string& answer) {
  std::vector<FoundHouse> found;
  for (const auto& record : records_of(answer, 312)) {
    auto marches = codec::collect_marches(record.values);
    for (const auto& object : codec::collect_map_objects(record.values)) {
      if (!object.is_house()) continue;
      FoundHouse house{static_cast<std::int64_t>(object.position[0]), static_cast<std::int64_t>(object.position[1]),
                       static_cast<std::int64_t>(object.position[2]), {}};
      for (const auto& march : marches) {
        if (!codec::march_targets_house(march, object.position[0], object.position[1], object.position[2])) {
          continue;
        }
        house.marches.emplace_back(march.player ? codec::value_text(*march.player) : "",
                                   static_cast<std::int64_t>(march.units.value_or(-1)),
                                   static_cast<std::int64_t>(march.arrival));
      }
      found.push_back(std::move(house));
    }
  }
  return found;
}

FoundHouse expected(const PlantedHouse& planted) {
  FoundHouse house{planted.k, planted.x, planted.y, {}};
  for (const auto& m : planted.marches) house.marches.emplace_back(m.player, m.units, m.arrival);
  return house;
}

std::unique_ptr<GameStandin> start_game(GameStandinOptions options = {}) {
  auto game = GameStandin::start(std::move(options));
  EXPECT_TRUE(game) << game.error();
  return game ? std::move(*game) : nullptr;
}

// [Site]

TEST(GameStandinSite, ServesThePageOverVerifiedTls) {
  auto game = start_game();
  ASSERT_TRUE(game);
  Call page;
  page.verify_with = game->certificate_file();
  auto reply = call(game->port(), page);
  ASSERT_TRUE(reply) << "the certificate does not verify for quelvane.test";
  EXPECT_EQ(reply->status, 200);
  EXPECT_NE(reply->body.find("<title>Quelvane"), std::string::npos);

  Call script;
  script.target = "/en/game.js";
  script.host = "s3.quelvane.test";
  script.verify_with = game->certificate_file();
  // A realm host's name verifies too (the wildcard), and it does not serve the page.
  auto other = call(game->port(), script);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  script.host = "quelvane.test";
  auto js = call(game->port(), script);
  ASSERT_TRUE(js);
  EXPECT_NE(js->body.find("webglInterface"), std::string::npos);

  EXPECT_EQ(game->game_url(), "https://quelvane.test/en/");
  EXPECT_EQ(game->host_resolver_rules(), "MAP quelvane.test 127.0.0.1:" + std::to_string(game->port()) +
                                             ", MAP *.quelvane.test 127.0.0.1:" + std::to_string(game->port()));
}

TEST(GameStandinSite, LoginPostsOpenSessionsByVariant) {
  struct Case {
    const char* name;
    LoginVariant variant;
    std::string account_login, account_password;
    std::string posted_login, posted_password;
    bool accepted;
  };
  const Case cases[] = {
      {"any credentials on an open site", LoginVariant::login_screen, "", "", "ana@x.test", "pw1", true},
      {"an empty password", LoginVariant::login_modal, "", "", "ana@x.test", "", false},
      {"the account's credentials", LoginVariant::lazy_form, "ana@x.test", "s3cret", "ana@x.test", "s3cret", true},
      {"a wrong password", LoginVariant::login_screen, "ana@x.test", "s3cret", "ana@x.test", "guess", false},
      {"the site rejects every password", LoginVariant::rejected_password, "", "", "ana@x.test", "pw1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameStandinOptions options;
    options.login_variant = c.variant;
    options.login = c.account_login;
    options.password = c.account_password;
    auto game = start_game(options);
    ASSERT_TRUE(game);
    Call post;
    post.method = "POST";
    post.target = "/en/login";
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    post.body = form_body("modal", c.posted_login, c.posted_password);
    auto reply = call(game->port(), post);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 303);
    EXPECT_EQ(reply->headers["location"], c.accepted ? "/en/" : "/en/?login=failed");
    const auto session = session_of(*reply);
    EXPECT_EQ(!session.empty(), c.accepted);

    Call state;
    state.target = "/en/api/state";
    if (!session.empty()) state.headers = {{"Cookie", "other=1; qv_sid=" + session}};
    auto answer = call(game->port(), state);
    ASSERT_TRUE(answer);
    auto parsed = json::parse(answer->body);
    EXPECT_EQ(parsed["logged_in"], c.accepted);
    if (c.accepted) {
      EXPECT_EQ(parsed["login"], c.posted_login);
    }

    ASSERT_EQ(game->login_posts().size(), 1u);
    const auto logged = game->login_posts()[0];
    EXPECT_EQ(logged.form, "modal");
    EXPECT_EQ(logged.login, c.posted_login);
    EXPECT_EQ(logged.password, c.posted_password);
    EXPECT_EQ(logged.accepted, c.accepted);
  }
}

TEST(GameStandinSite, VariantIsServerStateAndRegistrationIsNotALogin) {
  auto game = start_game();
  ASSERT_TRUE(game);
  Call state;
  state.target = "/en/api/state";
  EXPECT_EQ(json::parse(call(game->port(), state)->body)["variant"], "login_screen");

  game->set_login_variant(LoginVariant::already_authenticated);
  auto first = call(game->port(), state);
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(first->body)["logged_in"], true);
  const auto session = session_of(*first);
  ASSERT_FALSE(session.empty()) << "an authenticated visitor gets a session cookie";

  // The variant holds on later visits; ending the sessions logs everyone out.
  game->set_login_variant(LoginVariant::login_modal);
  state.headers = {{"Cookie", "qv_sid=" + session}};
  EXPECT_EQ(json::parse(call(game->port(), state)->body)["logged_in"], true);
  game->end_sessions();
  auto after = json::parse(call(game->port(), state)->body);
  EXPECT_EQ(after["logged_in"], false);
  EXPECT_EQ(after["variant"], "login_modal");

  Call reg;
  reg.method = "POST";
  reg.target = "/en/register";
  reg.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  reg.body = "form=register&login=ana%40x.test";
  auto reply = call(game->port(), reg);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->headers["location"], "/en/?registered=1");
  EXPECT_TRUE(session_of(*reply).empty());
  ASSERT_EQ(game->login_posts().size(), 1u);
  EXPECT_EQ(game->login_posts()[0].form, "register");
  EXPECT_EQ(game->login_posts()[0].login, "ana@x.test");
  EXPECT_FALSE(game->login_posts()[0].accepted);
}

TEST(GameStandinSite, TickHandsTheLoggedInPageItsMapRequestsAndAlerts) {
  GameStandinOptions options;
  options.page_realm = 7;
  auto game = start_game(options);
  ASSERT_TRUE(game);
  Call tick;
  tick.target = "/en/api/tick";
  auto anonymous = json::parse(call(game->port(), tick)->body);
  EXPECT_EQ(anonymous["logged_in"], false);
  EXPECT_TRUE(anonymous["request"].is_null()) << "no map traffic before the login";

  const auto session = game->open_session("ana");
  tick.headers = {{"Cookie", "qv_sid=" + session}};
  game->show_crash_alert();
  std::optional<codec::Int> last_sequence;
  for (int i = 0; i < 2; ++i) {
    auto t = json::parse(call(game->port(), tick)->body);
    EXPECT_EQ(t["alert"].is_null(), i == 1) << "the alert is shown once";
    if (i == 0) {
      EXPECT_EQ(t["alert"], std::string(kCrashAlertText));
    }
    ASSERT_TRUE(t["request"].is_object());
    EXPECT_EQ(t["request"]["url"], game->realm_url(7));
    const auto bytes = base64_decode(t["request"]["b64"].get<std::string>());
    auto records = codec::split_frames(codec::as_bytes(bytes));
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    ASSERT_EQ(r.route, codec::Int(312));
    ASSERT_FALSE(r.error) << *r.error;
    auto sequence = codec::as_integer(*r.tag);
    ASSERT_TRUE(sequence);
    if (last_sequence) {
      EXPECT_EQ(*sequence, *last_sequence + 1);
    }
    last_sequence = sequence;
    // [[4 chunk ids], [0, 0, 0, 0], [], []], and the session in the body.
    ASSERT_EQ(r.values.size(), 1u);
    const auto& payload = *r.values[0].if_array();
    ASSERT_EQ(payload.size(), 4u);
    EXPECT_EQ(payload[0].if_array()->size(), 4u);
    EXPECT_EQ(payload[1], codec::PackValue(codec::Array(4, codec::PackValue(0))));
    codec::PackReader reader(r.body);
    auto body = codec::decode_value(reader);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body->root().if_map()->find("sid"), codec::PackValue(session));

    // The page's own request is answered by its realm with route 312.
    auto answer = post_realm(*game, 7, bytes);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(records_of(answer.body, 312).size(), 1u);
  }

  game->set_page_traffic(false);
  EXPECT_TRUE(json::parse(call(game->port(), tick)->body)["request"].is_null());
}

// [Realms]

TEST(GameStandinRealm, AnswersWithThePlantedHousesAndTheirMarches) {
  auto game = start_game();
  ASSERT_TRUE(game);
  const std::int64_t realm = 9;
  const auto planted = game->planted_houses(realm);
  ASSERT_GE(planted.size(), 3u);
  ASSERT_LE(planted.size(), 6u);
  EXPECT_FALSE(planted[0].marches.empty());

  // The whole realm in batches of 40, as a fast sweep asks for it.
  const auto session = game->open_session();
  std::vector<FoundHouse> found;
  std::int64_t sequence = 1;
  for (std::int64_t first = 0; first < 2500; first += 40) {
    std::vector<std::int64_t> ids;
    for (std::int64_t id = first; id < std::min<std::int64_t>(first + 40, 2500); ++id) ids.push_back(id);
    auto answer = post_realm(*game, realm, bytes_text(game->map_request(session, realm, ids, sequence++)));
    ASSERT_EQ(answer.status, 200);
    auto kept = records_of(answer.body, 312);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_NE(kept[0].tag, nullptr);
    EXPECT_EQ(*kept[0].tag, codec::PackValue(sequence - 1)) << "the answer carries the request's number";
    for (auto& house : houses_in(answer.body)) found.push_back(std::move(house));
  }
  std::vector<FoundHouse> wanted;
  for (const auto& house : planted) wanted.push_back(expected(house));
  auto order = [](const FoundHouse& a, const FoundHouse& b) {
    return std::tie(a.k, a.x, a.y) < std::tie(b.k, b.x, b.y);
  };
  std::sort(found.begin(), found.end(), order);
  std::sort(wanted.begin(), wanted.end(), order);
  EXPECT_EQ(found, wanted);
  EXPECT_EQ(game->map_request_count(realm), 63u);

  // The same seed gives the same world; another seed another one.
  auto again = start_game();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->planted_houses(realm).size(), planted.size());
  EXPECT_EQ(again->planted_houses(realm)[0].x, planted[0].x);
  GameStandinOptions other;
  other.seed = 2;
  auto different = start_game(other);
  ASSERT_TRUE(different);
  std::set<std::int64_t> a, b;
  for (const auto& h : planted) a.insert(h.chunk_id);
  for (const auto& h : different->planted_houses(realm)) b.insert(h.chunk_id);
  EXPECT_NE(a, b);
}

TEST(GameStandinRealm, OnlyTheRealmsOwnHostAnswersIt) {
  GameStandinOptions options;
  options.realm_hosts = {{12, 3}};
  auto game = start_game(options);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->realm_url(12), "https://s3.quelvane.test/tarsen-realm12");
  EXPECT_EQ(game->realm_host(13), "s2.quelvane.test");  // unlisted: 1 + k % 4
  const auto session = game->open_session();
  const auto request = bytes_text(game->map_request(session, 12, {0}, 1));

  for (int host : {1, 2, 4, 60}) {
    EXPECT_EQ(post_realm(*game, 12, request, host).status, 404) << "host " << host;
  }
  EXPECT_EQ(records_of(post_realm(*game, 12, request, 3).body, 312).size(), 1u);
  EXPECT_EQ(game->map_request_count(12), 1u) << "probes of other hosts are not counted";

  game->set_realm_host(12, 5);
  EXPECT_EQ(post_realm(*game, 12, request, 3).status, 404);
  EXPECT_EQ(records_of(post_realm(*game, 12, request, 5).body, 312).size(), 1u);

  // The browser's preflight of the page's octet-stream posts.
  Call preflight;
  preflight.host = "s5.quelvane.test";
  preflight.method = "OPTIONS";
  preflight.target = "/tarsen-realm12";
  preflight.headers = {{"Origin", "https://quelvane.test"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "content-type"}};
  auto reply = call(game->port(), preflight);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 204);
  EXPECT_EQ(reply->headers["access-control-allow-origin"], "*");
  EXPECT_EQ(reply->headers["access-control-allow-headers"], "content-type");

  // The log holds what a test needs to tell requests apart.
  const auto log = game->requests();
  const auto& last_post = *std::find_if(log.rbegin(), log.rend(), [](const auto& r) { return r.method == "POST"; });
  EXPECT_EQ(last_post.host, "s5.quelvane.test");
  EXPECT_EQ(last_post.host_number, 5);
  EXPECT_EQ(last_post.realm, 12);
  EXPECT_EQ(last_post.route, 312);
  EXPECT_EQ(last_post.sequence, 1);
  EXPECT_EQ(last_post.chunk_ids, std::vector<std::int64_t>{0});
  EXPECT_EQ(last_post.session, session);
  EXPECT_EQ(last_post.headers.at("content-type"), "application/octet-stream");
  EXPECT_TRUE(last_post.on_realm_host);
  game->clear_log();
  EXPECT_TRUE(game->requests().empty());
  EXPECT_EQ(game->map_request_count(12), 0u);
}

TEST(GameStandinRealm, ErrorAnswersLeaveOutRoute312) {
  auto game = start_game();
  ASSERT_TRUE(game);
  const std::int64_t realm = 4;
  const auto session = game->open_session();

  // Without a live session, and for another route, the server answers with
  // its error record only.
  auto stale = post_realm(*game, realm, bytes_text(game->map_request("not-a-session", realm, {1, 2}, 1)));
  EXPECT_EQ(stale.status, 200);
  EXPECT_TRUE(records_of(stale.body, 312).empty());
  EXPECT_EQ(records_of(stale.body, 5).size(), 1u);

  game->fail_chunks(realm, {41});
  game->fail_chunks(realm, {80}, ChunkError::http_error);
  auto request = [&](std::vector<std::int64_t> ids) {
    return post_realm(*game, realm, bytes_text(game->map_request(session, realm, ids, 2)));
  };
  EXPECT_TRUE(records_of(request({40, 41, 42}).body, 312).empty());
  EXPECT_EQ(request({79, 80}).status, 500);
  EXPECT_EQ(records_of(request({40, 42, 79}).body, 312).size(), 1u) << "other chunks still answer";
  game->clear_faults();
  EXPECT_EQ(records_of(request({41, 80}).body, 312).size(), 1u);
}

TEST(GameStandinRealm, ParallelClientsAreAllAnsweredAndCounted) {
  auto game = start_game();
  ASSERT_TRUE(game);
  const std::int64_t realm = 3;
  const auto session = game->open_session();
  game->set_answer_latency(20ms);
  constexpr int kClients = 8;
  constexpr int kEach = 10;
  std::atomic<int> answered{0};
  {
    std::vector<std::jthread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        for (int i = 0; i < kEach; ++i) {
          const std::int64_t id = c * 100 + i;
          Call post;
          post.host = game->realm_host(realm);
          post.method = "POST";
          post.target = "/tarsen-realm3";
          post.body = bytes_text(game->map_request(session, realm, {id}, id + 1));
          auto reply = call(game->port(), post);
          if (reply && records_of(reply->body, 312).size() == 1) ++answered;
        }
      });
    }
    // The tests' side reads and changes the state meanwhile.
    for (int i = 0; i < 20; ++i) {
      (void)game->requests();
      game->fail_chunks(realm, {99999});
      game->set_answer_latency(std::chrono::milliseconds(20 + i % 3));
    }
  }
  EXPECT_EQ(answered.load(), kClients * kEach);
  EXPECT_EQ(game->map_request_count(realm), static_cast<std::size_t>(kClients * kEach));
  std::set<std::int64_t> sequences;
  for (const auto& r : game->requests()) {
    if (r.sequence) sequences.insert(*r.sequence);
  }
  EXPECT_EQ(sequences.size(), static_cast<std::size_t>(kClients * kEach)) << "every request logged once";
  EXPECT_GE(game->most_realm_requests_in_flight(), 2u);
  EXPECT_LE(game->most_realm_requests_in_flight(), static_cast<std::size_t>(kClients));
  game->clear_log();
  EXPECT_EQ(game->most_realm_requests_in_flight(), 0u);
}

TEST(GameStandinRealm, ProfilesAnswerTheOwnersAskedAndOneStranger) {
  auto game = start_game();
  ASSERT_TRUE(game);
  const std::int64_t realm = 3;
  const auto players = game->planted_players(realm);
  ASSERT_EQ(players.size(), 57u);
  for (std::size_t i = 1; i < players.size(); ++i) EXPECT_LT(players[i - 1].id, players[i].id);
  const auto session = game->open_session();
  Call post;
  post.host = game->realm_host(realm);
  post.method = "POST";
  post.target = "/tarsen-realm3";
  post.body = bytes_text(game->game_request(session, realm, 402, {players[4].id, 12345, players[0].id}, 9));
  auto reply = call(game->port(), post);
  ASSERT_TRUE(reply);
  const auto records = records_of(reply->body, 402);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].values.size(), 1u);
  std::vector<std::string> names;
  for (const auto& profile : *records[0].values[0].if_array()) names.push_back(std::string(*(*profile.if_array())[2].if_str()));
  EXPECT_EQ(names, (std::vector<std::string>{players[4].name, players[0].name, "Wanderer"}));
}

TEST(GameStandinRealm, HangsAndSilentHostsNeverAnswer) {
  auto game = start_game();
  ASSERT_TRUE(game);
  const std::int64_t realm = 6;
  const auto session = game->open_session();
  Call post;
  post.host = game->realm_host(realm);
  post.method = "POST";
  post.target = "/tarsen-realm6";
  post.body = bytes_text(game->map_request(session, realm, {5}, 1));
  post.timeout = 400ms;

  game->hang_realm(realm);
  EXPECT_FALSE(call(game->port(), post));
  EXPECT_EQ(game->map_request_count(realm), 1u) << "a hung request still reached the server";
  game->hang_realm(realm, false);
  EXPECT_TRUE(call(game->port(), post));

  game->silence_host(2);
  Call preflight = post;
  preflight.host = "s2.quelvane.test";
  preflight.method = "OPTIONS";
  EXPECT_FALSE(call(game->port(), preflight));
  preflight.host = "s1.quelvane.test";
  EXPECT_TRUE(call(game->port(), preflight));

  // Latency delays the answer by at least the set time.
  game->clear_faults();
  game->set_answer_latency(150ms);
  post.timeout = 10s;
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(call(game->port(), post));
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);

  // A connection left hanging does not keep the server from stopping: the
  // destructor returns while a client still waits.
  game->hang_realm(realm);
  asio::io_context io;
  ssl::context context(ssl::context::tls_client);
  beast::ssl_stream<beast::tcp_stream> stream(io, context);
  beast::get_lowest_layer(stream).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), game->port()));
  stream.handshake(ssl::stream_base::client);
  http::request<http::string_body> hung(http::verb::post, "/tarsen-realm6", 11);
  hung.set(http::field::host, post.host);
  hung.body() = post.body;
  hung.prepare_payload();
  http::write(stream, hung);
  ASSERT_TRUE(game->wait_for_map_requests(realm, 4, 5s));
  game.reset();
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  beast::error_code ec;
  http::read(stream, buffer, response, ec);
  EXPECT_TRUE(ec) << "the stopped server closed the hung connection";
}

}  // namespace
}  // namespace qv::testing
