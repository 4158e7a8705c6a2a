// The chat scripts, the window's REST limiter and send state, and the
// publisher's operations in the game page.
#include "qv/game/chat_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "chat/chat_internal.hpp"
#include "embedded/chat_confirm_js.hpp"
#include "embedded/chat_hook_js.hpp"
#include "embedded/chat_rest_js.hpp"
#include "embedded/chat_search_js.hpp"
#include "embedded/chat_where_js.hpp"
#include "qv/game/page_transport.hpp"

namespace qv::game {

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kStateTimeout = 5s;
constexpr auto kSearchTimeout = 20s;
constexpr auto kConfirmTimeout = 8s;
constexpr double kConfirmLookBack = 60.0;  // seconds before the send

// A request script: the lookup, then the script's function called with the
// domain and the placeholders 1..n (on a line of their own).
std::string request_script(std::string_view function, const std::string& domain_literal, int placeholders) {
  std::string call = domain_literal;
  for (int i = 1; i <= placeholders; ++i) call += fmt::format(", @@{}@@", i);
  return fmt::format("(function () {{\n{}\nreturn ({})(\n{});\n}})()", chat_where_js, function, call);
}

std::uint64_t unix_millis(const Clock& clock) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall_now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

ChatScripts chat_scripts(std::string_view domain) {
  json config = {{"domain", std::string(domain)}};
  const std::string domain_literal = json_string_literal(domain);
  ChatScripts scripts;
  scripts.hook = std::string(chat_hook_js) + "(" + config.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  scripts.search = request_script(chat_search_js, domain_literal, 1);
  scripts.confirm = request_script(chat_confirm_js, domain_literal, 5);
  scripts.rest = request_script(chat_rest_js, domain_literal, 3);
  return scripts;
}

// [ChatRestLimiter]

void ChatRestLimiter::wait() {
  std::unique_lock lock(mutex_);
  while (true) {
    const auto now = clock_.now();
    while (!starts_.empty() && now - starts_.front() >= kWindow) starts_.pop_front();
    if (starts_.size() < kLimit) {
      starts_.push_back(now);
      return;
    }
    auto wait = std::chrono::duration_cast<Millis>(kWindow - (now - starts_.front()));
    if (wait <= Millis(50)) wait = Millis(50);
    lock.unlock();
    clock_.sleep_for(wait);
    lock.lock();
  }
}

// [ChatSendState]

std::uint64_t ChatSendState::take_turn() {
  Clock::TimePoint moment;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.now();
    moment = next_send_at_ && *next_send_at_ > now ? *next_send_at_ : now;
    next_send_at_ = moment + kSpacing;
  }
  const auto now = clock_.now();
  if (moment > now) clock_.sleep_for(std::chrono::ceil<Millis>(moment - now));
  std::lock_guard lock(mutex_);
  const auto next = last_req_id_ == std::numeric_limits<std::uint64_t>::max() ? last_req_id_ : last_req_id_ + 1;
  last_req_id_ = std::max(next, unix_millis(clock_));
  return last_req_id_;
}

// [ChatPage]

ChatPage::ChatPage(std::shared_ptr<TransportPage> page, std::shared_ptr<ChatRestLimiter> limiter,
                   std::shared_ptr<ChatSendState> send_state, std::string_view domain)
    : page_(std::move(page)),
      limiter_(std::move(limiter)),
      send_state_(std::move(send_state)),
      scripts_(chat_scripts(domain)) {}

Result<bool> ChatPage::chat_state() {
  auto value = page_->evaluate("window.__qvChat.state()", kStateTimeout);
  if (!value) return fail(value.error().message);
  auto state = parse_page_text(*value);
  if (!state) return fail(state.error());
  return json_member(*state, "open") == json(true);
}

bool ChatPage::has_session_key() {
  auto value = page_->evaluate("!!(window.__qvSbRest && window.__qvSbRest.key)", kStateTimeout);
  return value && *value == json(true);
}

ChatResult<std::string> ChatPage::find_chats(const std::string& name) {
  const std::string wanted = lower_trimmed(name);
  limiter_->wait();
  auto value = page_->evaluate(fill_placeholders(scripts_.search, {json_string_literal(trim(name))}), kSearchTimeout);
  if (!value) return tl::unexpected(classify_chat_error("could not query the chats: " + value.error().message));
  auto answer = parse_page_text(*value);
  if (!answer) return tl::unexpected(ChatApiError{answer.error(), false});
  // The script answers {"error": text} for every failure of its own.
  if (answer->is_object() && json_member(*answer, "error").is_string()) {
    return tl::unexpected(
        classify_chat_error("could not query the chats: " + json_member(*answer, "error").get<std::string>()));
  }
  std::vector<std::string> urls;
  if (answer->is_array()) {
    for (const auto& chat : *answer) {
      if (lower_trimmed(json_string_or(chat, "name", "")) == wanted) urls.push_back(json_string_or(chat, "url", ""));
    }
  }
  if (urls.size() == 1) return urls.front();
  if (urls.empty()) return tl::unexpected(ChatApiError{fmt::format("this account is not in any chat named '{}'", name), true});
  return tl::unexpected(ChatApiError{
      fmt::format("there are {} chats named '{}': rename one so it does not post to the wrong one", urls.size(), name),
      true});
}

SendResult ChatPage::send_coordinates(const std::string& channel_url, std::int64_t realm, std::int64_t x,
                                      std::int64_t y) {
  const std::uint64_t req_id = send_state_->take_turn();
  auto answer = send_on_page(*page_, coordinate_frame(channel_url, realm, x, y, req_id), req_id);
  if (!answer) {
    SendResult failed;
    failed.error = answer.error();
    return failed;
  }
  return read_send_result(*answer);
}

bool ChatPage::confirm_post(const std::string& channel_url, std::int64_t realm, std::int64_t x, std::int64_t y,
                            double sent_at) {
  limiter_->wait();
  std::int64_t earliest = 0;
  const double ms = (sent_at - kConfirmLookBack) * 1000.0;
  if (std::isnan(ms)) {
    earliest = 0;
  } else if (ms >= 9.2233720368547758e18) {
    earliest = std::numeric_limits<std::int64_t>::max();
  } else if (ms <= -9.2233720368547758e18) {
    earliest = std::numeric_limits<std::int64_t>::min();
  } else {
    earliest = static_cast<std::int64_t>(ms);
  }
  auto script = fill_placeholders(scripts_.confirm, {json_string_literal(channel_url), std::to_string(x),
                                                     std::to_string(y), std::to_string(realm),
                                                     std::to_string(earliest)});
  auto value = page_->evaluate(script, kConfirmTimeout);
  return value && *value == json(true);
}

std::optional<ChatLoginError> ChatPage::login_error() {
  auto value = page_->evaluate("window.__qvChat ? window.__qvChat.state() : ''", kStateTimeout);
  if (!value) return std::nullopt;
  auto state = parse_page_text(*value);
  if (!state) return std::nullopt;
  return read_login_error(*state);
}

}  // namespace qv::game
