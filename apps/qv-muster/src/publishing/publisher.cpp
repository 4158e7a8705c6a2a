#include "publishing/publisher.hpp"

#include <fmt/format.h>

#include <cmath>
#include <variant>

namespace qv::muster {

namespace {

bool cancelled(const StopFlag& cancel) { return cancel && cancel->load(); }

// Holds the window's busy marks for the whole of a reload, exceptions
// included: a mark left set would keep the window's sweeps waiting.
class BusyGuard {
 public:
  explicit BusyGuard(PublisherWindow& window) : window_(window) { window_.set_busy(true); }
  ~BusyGuard() { window_.set_busy(false); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  PublisherWindow& window_;
};

}  // namespace

Publisher::Publisher(std::shared_ptr<game::ChatPage> chat, std::shared_ptr<PublisherWindow> window, Clock& clock,
                     PublisherConstants constants)
    : chat_(std::move(chat)), window_(std::move(window)), clock_(clock), constants_(constants) {}

double Publisher::unix_now() const {
  const double seconds = std::chrono::duration<double>(clock_.wall_now().time_since_epoch()).count();
  return seconds < 0 ? 0.0 : seconds;
}

bool Publisher::chat_open() { return chat_->chat_state().value_or(false); }

std::optional<std::string> Publisher::login_error() {
  auto error = chat_->login_error();
  if (!error || error->code != constants_.deactivation_code) return std::nullopt;
  return fmt::format(
      "the game deactivated the chat of this account (Sendbird {}: {}). It cannot post until the game reactivates "
      "it; use another account or an external destination (Discord, Telegram, WhatsApp)",
      constants_.deactivation_code, error->message.empty() ? "User has been deactivated" : error->message);
}

std::pair<bool, double> Publisher::reload_cooldown() {
  std::lock_guard lock(give_up_mutex_);
  if (!last_give_up_) return {false, 0.0};
  const double left = *last_give_up_ + constants_.cooldown_s - unix_now();
  return {left > 0, left};
}

game::ChatResult<std::string> Publisher::chat_url(const std::string& name) {
  {
    std::lock_guard lock(cache_mutex_);
    auto found = cache_.find(name);
    if (found != cache_.end()) return found->second;
  }
  auto url = chat_->find_chats(name);
  if (!url) return url;
  std::lock_guard lock(cache_mutex_);
  cache_[name] = *url;
  return url;
}

PostOutcome Publisher::post_house(std::int64_t k, std::int64_t x, std::int64_t y,
                                  const std::vector<std::string>& chats, const StopFlag& cancel) {
  PostOutcome outcome;
  if (chats.empty()) {
    outcome.failed.emplace_back("", "no chat provided");
    return outcome;
  }
  for (const auto& chat : chats) {
    auto result = post_in_chat(k, x, y, chat, cancel);
    if (auto* entry = std::get_if<PostedEntry>(&result)) {
      outcome.posted.push_back(std::move(*entry));
      std::lock_guard lock(give_up_mutex_);
      last_give_up_.reset();
    } else {
      outcome.failed.emplace_back(chat, std::get<std::string>(result));
    }
  }
  outcome.any_posted = !outcome.posted.empty();
  return outcome;
}

std::variant<PostedEntry, std::string> Publisher::post_in_chat(std::int64_t k, std::int64_t x, std::int64_t y,
                                                               const std::string& chat, const StopFlag& cancel) {
  const auto [cooling, seconds_left] = reload_cooldown();
  const int reloads_allowed = cooling ? 0 : constants_.reloads_per_chat;
  std::optional<std::string> last_error;
  // The last send was refused for the session (HTTP 401 or a 4003xx code):
  // a reload renews it even while the page looks healthy.
  bool session_refused = false;
  int attempt = 0;

  auto give_up = [&]() -> std::string {
    if (cooling) {
      return fmt::format(
          "{} (no reload: the last reloads did not bring the chat back; trying again with F5 in {:.0f} min)",
          last_error.value_or(""), std::ceil(seconds_left / 60.0));
    }
    if (!cancelled(cancel)) {
      std::lock_guard lock(give_up_mutex_);
      last_give_up_ = unix_now();
    }
    if (last_error) return *last_error;
    return fmt::format("the chat did not come back after {} reloads", constants_.reloads_per_chat);
  };

  while (true) {
    if (attempt > reloads_allowed) return give_up();
    ++attempt;
    if (attempt > 1) {
      if (!session_refused && window_->network_alive() && chat_open()) {
        return fmt::format("{} ({})", last_error.value_or(""),
                           "no reload: the game is answering on the network and the chat socket is open");
      }
      if (!reload_and_wait(cancel)) {
        if (cancelled(cancel)) return give_up();
        if (auto deactivated = login_error()) return *deactivated;
        continue;
      }
    }
    if (auto deactivated = login_error()) return *deactivated;

    auto url = chat_url(chat);
    if (!url) {
      if (url.error().refused) return url.error().message;
      last_error = url.error().message;
      continue;
    }

    // Wait for an open chat socket.
    const double socket_deadline = unix_now() + static_cast<double>(constants_.socket_wait.count());
    bool open = false;
    while (true) {
      if (chat_open()) {
        open = true;
        break;
      }
      if (unix_now() >= socket_deadline || cancelled(cancel)) break;
      if (auto deactivated = login_error()) return *deactivated;
      clock_.sleep_for(constants_.poll);
    }
    if (!open) {
      last_error = "the game's chat socket is closed";
      continue;
    }

    const double sent_at = unix_now();
    auto sent = chat_->send_coordinates(*url, k, x, y);
    if (sent.ok || (!sent.code && chat_->confirm_post(*url, k, x, y, sent_at))) {
      return PostedEntry{sent.ms, chat, "socket"};
    }
    const bool session_error =
        sent.status == constants_.session_status ||
        (sent.code && *sent.code >= constants_.session_code_min && *sent.code <= constants_.session_code_max);
    if (!sent.code || session_error) {
      last_error = sent.error;
      session_refused = session_error;
      continue;
    }
    {
      std::lock_guard lock(cache_mutex_);
      cache_.erase(chat);
    }
    return sent.error;
  }
}

bool Publisher::wait_for_chat(const StopFlag& cancel) {
  double deadline = unix_now() + static_cast<double>(constants_.game_wait.count());
  std::optional<double> ui_seen_at;
  const double after_ui = static_cast<double>(constants_.chat_wait_after_ui.count());
  while (unix_now() < deadline) {
    if (cancelled(cancel)) return false;
    if (chat_open() && chat_->has_session_key()) break;
    if (login_error()) {
      window_->log("the game deactivated the chat of this account.");
      return false;
    }
    if (!ui_seen_at && window_->game_ui_seen()) {
      ui_seen_at = unix_now();
      window_->log(fmt::format("game loaded; waiting for the chat for up to {:.0f}s...", after_ui));
      deadline = std::max(deadline, *ui_seen_at + after_ui);
    }
    if (ui_seen_at) {
      window_->close_stray_window();
      if (unix_now() - *ui_seen_at >= after_ui) break;
    }
    clock_.sleep_for(constants_.poll);
  }
  if (!chat_open()) {
    window_->log("the chat did not load in time.");
    return false;
  }
  for (int pass = 0; pass < constants_.close_button_passes; ++pass) {
    if (!window_->close_stray_window()) break;
    clock_.sleep_for(constants_.poll);
  }
  (void)window_->wait_game_loaded(constants_.final_game_wait, cancel);
  return true;
}

bool Publisher::reload_and_wait(const StopFlag& cancel) {
  BusyGuard busy(*window_);
  return window_->run_reload(
      cancel,
      [&] {
        window_->log("posting without a connection: reloading the game (F5)...");
        window_->reset_load_state();
        if (!window_->reload_page()) {
          window_->log("could not reload the page.");
          return false;
        }
        clock_.sleep_for(constants_.reload_pause);
        window_->connect();
        window_->reset_load_state();
        return wait_for_chat(cancel);
      },
      // Another reload of the window ran: wait for the chat it brought.
      [&] { return wait_for_chat(cancel); });
}

std::vector<FailedChat> Publisher::resolve_chats(const std::vector<std::string>& chats, const StopFlag& cancel) {
  {
    std::lock_guard lock(cache_mutex_);
    cache_.clear();
  }
  auto everyone = [&](const std::string& text) {
    std::vector<FailedChat> failed;
    for (const auto& chat : chats) failed.emplace_back(chat, text);
    return failed;
  };
  if (auto deactivated = login_error()) return everyone(*deactivated);
  const bool session = chat_->chat_state().has_value() && chat_->has_session_key();
  if (!session && !reload_cooldown().first && !(window_->network_alive() && chat_open())) {
    window_->log("no chat session on this page; reloading the game...");
    (void)reload_and_wait(cancel);
    if (auto deactivated = login_error()) return everyone(*deactivated);
  }
  std::vector<FailedChat> failed;
  for (const auto& chat : chats) {
    auto url = chat_url(chat);
    if (!url) failed.emplace_back(chat, url.error().message);
  }
  return failed;
}

}  // namespace qv::muster
