#include "app/app_window.hpp"

#include "qv/game/page_transport.hpp"

namespace qv::muster {

std::shared_ptr<AppWindow> AppWindow::create(config::Account account, const config::Json& settings,
                                             WindowCallbacks callbacks, game::GameWindowOptions options) {
  std::shared_ptr<AppWindow> window(new AppWindow());
  window->label_ = config::account_label(account);
  game::PageExtension extension;
  extension.bridge_handler = std::move(callbacks.page_bridge);
  window->game_ = game::GameWindow::with_extension(std::move(account), settings, std::move(callbacks.session_log),
                                                   std::move(extension), std::move(options));
  // The sweep's callback reaches the window through a weak handle: the
  // window owns the control, so a strong one would keep both alive forever.
  std::weak_ptr<AppWindow> weak = window;
  SweepProgressCallback progress;
  if (callbacks.sweep_results) {
    progress = [weak, report = std::move(callbacks.sweep_results)](const SweepProgress& snapshot) {
      const auto self = weak.lock();
      report(self ? self->current_realm() : std::nullopt, snapshot);
    };
  }
  auto transport = std::make_shared<game::PageTransport>(window->game_->traffic_capture());
  window->sweep_ = std::make_shared<SweepControl>(std::move(transport), std::move(progress));
  return window;
}

bool AppWindow::is_capturing() const { return game_->traffic_capture()->is_active(); }

void AppWindow::close() {
  sweep_->cancel();
  game_->close();
}

void AppWindow::set_current_realm(std::optional<std::int64_t> realm) { current_realm_.store(realm.value_or(0)); }

std::optional<std::int64_t> AppWindow::current_realm() const {
  const auto realm = current_realm_.load();
  if (realm == 0) return std::nullopt;
  return realm;
}

}  // namespace qv::muster
