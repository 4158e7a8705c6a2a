#include "publishing/account_window.hpp"

#include "publishing/screen/close_stray_window.hpp"
#include "publishing/screen/close_stray_window.hpp"
#include "qv/game/browser.hpp"
#include "qv/game/capture.hpp"

namespace qv::muster {

namespace {

// The page reports this bridge call once the game's own interface is up.
constexpr std::string_view kGameUiMethod = "getNotificationsState";

// The publisher's view of the game window: the shared game window and the
// game-UI flag, nothing of the account window.
class GameWindowPublisher : public PublisherWindow {
 public:
  GameWindowPublisher(std::shared_ptr<game::GameWindow> window, std::shared_ptr<std::atomic<bool>> game_ui)
      : window_(std::move(window)), game_ui_(std::move(game_ui)) {}

  void log(const std::string& text) override { window_->log(text); }
  bool reload_page() override { return window_->devtools_browser()->reload_page(); }
  void connect() override { (void)window_->devtools_browser()->connect(); }
  void reset_load_state() override {
    window_->traffic_capture()->clear_page_problem();
    window_->traffic_capture()->forget_request(kMapRoute);
    game_ui_->store(false);
  }
  void set_busy(bool busy) override {
    window_->set_busy(busy);
    window_->traffic_capture()->set_busy(busy);
  }
  bool game_ui_seen() override { return game_ui_->load(); }
  bool close_stray_window() override { return muster::close_stray_window(*window_); }
  bool wait_game_loaded(std::chrono::milliseconds timeout, const StopFlag& cancel) override {
    return window_->wait_game_loaded(timeout, cancel);
  }
  bool network_alive() override { return muster::network_alive(*window_->traffic_capture()); }
  bool run_reload(const StopFlag& cancel, const std::function<bool()>& reload,
                  const std::function<bool()>& after_other) override {
    return window_->run_page_reload(cancel, reload, after_other);
  }

 private:
  const std::shared_ptr<game::GameWindow> window_;
  const std::shared_ptr<std::atomic<bool>> game_ui_;
};

}  // namespace

bool network_alive(const std::string& page_problem, std::optional<std::chrono::nanoseconds> since_last_response) {
  return page_problem.empty() && since_last_response && *since_last_response <= kNetworkAliveLimit;
}

bool network_alive(const game::TrafficCapture& capture) {
  return network_alive(capture.page_problem(), capture.since_last_response());
}

std::shared_ptr<AccountWindow> AccountWindow::create(config::Account account, const config::Json& settings,
                                                     game::MessageSink sink, PageBridgeHandler bridge_handler,
                                                     RealmProgressCallback progress, AccountWindowOptions options) {
  Clock& clock = options.clock ? *options.clock : system_clock();
  std::shared_ptr<AccountWindow> self(new AccountWindow());

  auto game_ui = std::make_shared<std::atomic<bool>>(false);
  auto note_game_ui = [game_ui, handler = std::move(bridge_handler)](const std::string& method,
                                                                     const nlohmann::json& params) {
    if (method == kGameUiMethod) game_ui->store(true);
    if (handler) handler(method, params);
  };
  const std::string domain = options.chat_domain;
  game::PageExtension extension{game::chat_scripts(domain).hook, std::move(note_game_ui)};
  if (!options.window.clock) options.window.clock = &clock;
  self->game_window_ = game::GameWindow::with_extension(std::move(account), settings, std::move(sink),
                                                        std::move(extension), options.window);
  const auto& capture = self->game_window_->traffic_capture();
  self->transport_ = std::make_shared<game::PageTransport>(capture);
  self->current_realm_ = std::make_shared<std::atomic<std::int64_t>>(0);
  auto forward_with_realm = [realm = self->current_realm_, progress = std::move(progress)](const SweepProgress& p) {
    if (!progress) return;
    const auto k = realm->load();
    progress(k == 0 ? std::nullopt : std::optional<std::int64_t>(k), p);
  };
  self->sweep_ = std::make_shared<SweepControl>(self->transport_, std::move(forward_with_realm), clock, options.sweep);

  auto limiter = std::make_shared<game::ChatRestLimiter>(clock);
  auto send_state = std::make_shared<game::ChatSendState>(clock);
  auto chat_page = std::make_shared<game::ChatPage>(capture, limiter, send_state, domain);
  self->publisher_window_ = std::make_shared<GameWindowPublisher>(self->game_window_, game_ui);
  self->chat_page_ = chat_page;
  self->publisher_ = std::make_unique<Publisher>(chat_page, self->publisher_window_, clock, options.publisher);
  self->chat_api_ = std::make_unique<game::PageChatApi>(capture, limiter, send_state, clock, domain);
  return self;
}

void AccountWindow::close() {
  sweep_->cancel();
  game_window_->close();
}

std::optional<std::string> AccountWindow::chat_user_of_window() {
  auto value = game_window_->devtools_browser()->evaluate("(window.__qvSbRest && window.__qvSbRest.user) || ''");
  if (!value || !value->is_string() || value->get<std::string>().empty()) return std::nullopt;
  return value->get<std::string>();
}

std::string AccountWindow::label() const { return config::account_label(game_window_->account()); }
bool AccountWindow::is_ready() const { return game_window_->ready(); }
bool AccountWindow::take_ready() { return game_window_->take_ready(); }
bool AccountWindow::is_busy() const { return game_window_->is_busy(); }
void AccountWindow::set_busy(bool busy) { game_window_->set_busy(busy); }
std::string AccountWindow::page_problem() const { return game_window_->traffic_capture()->page_problem(); }

void AccountWindow::set_current_realm(std::optional<std::int64_t> realm) { current_realm_->store(realm.value_or(0)); }

SweepProgress AccountWindow::sweep_realm(const SweepRequest& request) { return muster::sweep_realm(*sweep_, request); }

void AccountWindow::request_stop() { sweep_->cancel(); }

bool AccountWindow::reload(StopFlag cancel) { return game_window_->reload(cancel); }

PostOutcome AccountWindow::post_house(std::int64_t k, std::int64_t x, std::int64_t y,
                                      const std::vector<std::string>& chats, StopFlag cancel) {
  return publisher_->post_house(k, x, y, chats, cancel);
}

std::vector<FailedChat> AccountWindow::resolve_chats(const std::vector<std::string>& chats, StopFlag cancel) {
  return publisher_->resolve_chats(chats, cancel);
}

game::ChatResult<std::string> AccountWindow::find_chat(const std::string& name) { return chat_page_->find_chats(name); }

void AccountWindow::refresh_chat_session() { (void)publisher_->resolve_chats({}, nullptr); }

bool AccountWindow::network_alive() const { return muster::network_alive(*game_window_->traffic_capture()); }

}  // namespace qv::muster
