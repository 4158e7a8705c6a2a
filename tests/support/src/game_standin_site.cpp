// The game's web site at https://quelvane.test: the page, its small JSON
// interface and the login and registration forms.
//
//   GET  /              302 to /en/
//   GET  /en/           the page (web/game/index.html), also with a query
//   GET  /en/game.js, /en/game.css
//   GET  /en/chat.js    the game's chat opening (web/game/chat.js)
//   GET  /en/screen/    the screen variant of the page (web/game/screen/)
//   GET  /en/api/state  {"logged_in", "variant", "login", "realm", "interval_ms", "chat"}
//   GET  /en/api/tick   {"logged_in", "alert", "request": {"b64", "url"} or null}
//   POST /en/login      form fields login, password, form; 303 to /en/
//   POST /en/register   form fields login, password, form; 303 to /en/?registered=1
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "game_standin_impl.hpp"
#include "game_standin_screen.hpp"

namespace qv::testing {

namespace {

using nlohmann::json;

std::string_view variant_name(LoginVariant variant) {
  switch (variant) {
    case LoginVariant::login_screen: return "login_screen";
    case LoginVariant::login_modal: return "login_modal";
    case LoginVariant::lazy_form: return "lazy_form";
    case LoginVariant::rejected_password: return "rejected_password";
    case LoginVariant::already_authenticated: return "already_authenticated";
  }
  return "login_screen";
}

std::string_view chat_opening_name(ChatOpening opening) {
  switch (opening) {
    case ChatOpening::socket: return "socket";
    case ChatOpening::rest_fetch: return "rest_fetch";
    case ChatOpening::rest_xhr: return "rest_xhr";
  }
  return "socket";
}

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

HttpResponse redirect(int status, std::string location) {
  return {status, {{"Location", std::move(location)}, {"Cache-Control", "no-store"}}, {}};
}

std::string session_cookie(const std::string& id) {
  return fmt::format("{}={}; Path=/; Secure; HttpOnly; SameSite=Lax", kSessionCookie, id);
}

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

HttpDecision GameStandin::Impl::handle_site(const HttpRequest& request) {
  const std::string path = path_of(request.target);
  const std::string cookie = cookie_value(request.headers.count("cookie") ? request.headers.at("cookie") : "",
                                          kSessionCookie);
  std::lock_guard lock(mutex);
  log_locked(request_entry(request));
  auto session = sessions.find(cookie);

  if (request.method == "GET" && path == "/") return {redirect(302, "/en/")};
  if (request.method == "GET" && (path == "/en/" || path == "/en" || path == "/en/index.html")) {
    return {HttpResponse{200,
                         {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                         web_files.at("index.html")}};
  }
  if (request.method == "GET" && path == "/en/game.js") {
    return {HttpResponse{200,
                         {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                         web_files.at("game.js")}};
  }
  if (request.method == "GET" && path == "/en/chat.js") {
    return {HttpResponse{200,
                         {{"Content-Type", "text/javascript; charset=utf-8"}, {"Cache-Control", "no-store"}},
                         web_files.at("chat.js")}};
  }
  if (request.method == "GET" && path == "/en/game.css") {
    return {HttpResponse{200, {{"Content-Type", "text/css; charset=utf-8"}, {"Cache-Control", "no-store"}},
                         web_files.at("game.css")}};
  }
  if (request.method == "GET" && path == "/favicon.ico") return {HttpResponse{204, {}, {}}};
  if (request.method == "GET") {
    if (auto screen = screen_page_response(path)) return {std::move(*screen)};
  }

  if (request.method == "GET" && path == "/en/api/state") {
    std::optional<std::string> new_cookie;
    if (session == sessions.end() && variant == LoginVariant::already_authenticated) {
      auto id = new_session_locked("returning-player");
      new_cookie = session_cookie(id);
      session = sessions.find(id);
    }
    json state = {{"logged_in", session != sessions.end()},
                  {"variant", variant_name(variant)},
                  {"login", session != sessions.end() ? session->second.login : ""},
                  {"realm", options.page_realm},
                  {"interval_ms", options.page_interval.count()},
                  {"chat", nullptr}};
    if (options.chat) {
      const auto& c = *options.chat;
      state["chat"] = {{"domain", c.domain}, {"app", c.app_id}, {"user", c.user_id}, {"key", c.session_key},
                       {"opening", chat_opening_name(c.opening)}, {"stored_users", c.stored_users}};
    }
    auto response = json_response(dump(state));
    if (new_cookie) response.headers.emplace_back("Set-Cookie", *new_cookie);
    return {response};
  }

  if (request.method == "GET" && path == "/en/api/tick") {
    json tick = {{"logged_in", session != sessions.end()}, {"alert", nullptr}, {"request", nullptr}};
    if (pending_alert) {
      tick["alert"] = *pending_alert;
      pending_alert.reset();
    }
    if (session != sessions.end() && page_traffic) {
      // The page looks at a 2 x 2 block of chunks that wanders over the map.
      auto& visitor = session->second;
      const std::int64_t corner = (visitor.ticks * 53) % (kRealmChunks - 51);
      ++visitor.ticks;
      const std::vector<std::int64_t> ids = {corner, corner + 1, corner + 50, corner + 51};
      auto bytes = page_request_locked(session->first, options.page_realm, ids, visitor.next_sequence++);
      tick["request"] = {{"b64", base64_encode(std::string(bytes.begin(), bytes.end()))},
                         {"url", realm_url_locked(options.page_realm)}};
    }
    return {json_response(dump(tick))};
  }

  if (request.method == "POST" && (path == "/en/login" || path == "/en/register")) {
    auto fields = parse_form(request.body);
    LoginPost post{fields["form"], fields["login"], fields["password"], false};
    if (path == "/en/register") {
      post.form = std::string(kRegisterForm);
      login_posts.push_back(post);
      changed.notify_all();
      return {redirect(303, "/en/?registered=1")};
    }
    const bool matches = options.login.empty()
                             ? (!post.login.empty() && !post.password.empty())
                             : (post.login == options.login && post.password == options.password);
    post.accepted = matches && variant != LoginVariant::rejected_password;
    login_posts.push_back(post);
    changed.notify_all();
    if (!post.accepted) return {redirect(303, "/en/?login=failed")};
    auto id = new_session_locked(post.login);
    auto response = redirect(303, "/en/");
    response.headers.emplace_back("Set-Cookie", session_cookie(id));
    return {response};
  }

  return {text_response(404, "not found")};
}

}  // namespace qv::testing
