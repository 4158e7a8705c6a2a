#include "qv/players/window_set.hpp"

#include "qv/config/accounts.hpp"

namespace qv::players {

namespace {

void send_event(const WindowStatusSender& sender, const WakeCallback& wake, WindowStatusEvent event) {
  if (sender) (void)sender->send(std::move(event));  // a closed channel drops it
  if (wake) wake();
}

}  // namespace

std::shared_ptr<WindowHandle> WindowHandle::create(std::shared_ptr<game::GameWindow> window,
                                                   WindowMessageSink message) {
  std::shared_ptr<WindowHandle> handle(new WindowHandle());
  handle->transport_ = std::make_shared<game::PageTransport>(window->traffic_capture());
  ScanProgressCallback forward_scan_progress;
  if (message) {
    forward_scan_progress = [label = config::account_label(window->account()), message](const ScanProgress& p) {
      message(label, p);
    };
  }
  handle->scanner_ = std::make_shared<PlayerScanner>(handle->transport_, std::move(forward_scan_progress), 1);
  handle->game_window_ = std::move(window);
  return handle;
}

WindowSet WindowSet::build(const std::filesystem::path& accounts_file, const config::Json& settings,
                           WindowStatusSender status_sender, WakeCallback wake, ProgressFormatter formatter,
                           game::GameWindowOptions options) {
  config::AccountStore store{accounts_file, {}};
  config::reload_accounts(store);

  WindowSet set;
  set.status_sender_ = status_sender;
  set.wake_ = wake;
  const WindowMessageSink send_window_message = [status_sender, formatter, wake](const std::string& label,
                                                                                 const ScanProgress& progress) {
    send_event(status_sender, wake,
               {WindowStatusEvent::Message{label, formatter ? formatter(progress) : std::string()}});
  };
  for (const config::Account* account : config::enabled_accounts(store)) {
    const std::string label = config::account_label(*account);
    set.statuses_[label] = "stopped";
    game::MessageSink send_window_status = [status_sender, label, wake](const std::string& text) {
      send_event(status_sender, wake, {WindowStatusEvent::Status{label, text}});
    };
    auto window = game::GameWindow::create(*account, settings, std::move(send_window_status), options);
    set.handles_.push_back(WindowHandle::create(std::move(window), send_window_message));
  }
  return set;
}

void WindowSet::stop_all(bool close_browser) {
  for (const auto& handle : handles_) {
    handle->game_window()->close();
    if (close_browser) (void)handle->game_window()->devtools_browser()->close_browser();
  }
}

}  // namespace qv::players
