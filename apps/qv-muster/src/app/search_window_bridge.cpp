#include "app/search_window_bridge.hpp"

#include <chrono>

#include "qv/game/capture.hpp"

namespace qv::muster {
namespace {

// The game answered within this long: its network counts as alive.
constexpr std::chrono::seconds kNetworkAliveLimit{30};

class AppSearchWindow : public SearchWindow {
 public:
  explicit AppSearchWindow(std::shared_ptr<AppWindow> window) : window_(std::move(window)) {}

  std::string label() const override { return window_->label(); }
  bool is_ready() const override { return window_->is_ready(); }
  bool take_ready() override { return window_->game_window()->take_ready(); }
  bool is_busy() const override { return window_->game_window()->is_busy(); }
  void set_busy(bool busy) override { window_->game_window()->set_busy(busy); }
  std::string page_problem() const override { return window_->game_window()->traffic_capture()->page_problem(); }
  void set_current_realm(std::optional<std::int64_t> realm) override { window_->set_current_realm(realm); }
  SweepProgress sweep_realm(const SweepRequest& request) override {
    return muster::sweep_realm(window_->sweep_control(), request);
  }
  void request_stop() override { window_->sweep_control().cancel(); }
  bool reload(StopFlag cancel) override { return window_->game_window()->reload(cancel); }
  PostOutcome post_house(std::int64_t, std::int64_t, std::int64_t, const std::vector<std::string>& chats,
                         StopFlag) override {
    PostOutcome outcome;
    for (const auto& chat : chats) outcome.failed.emplace_back(chat, kNoGameChatPosting);
    return outcome;
  }
  std::vector<FailedChat> resolve_chats(const std::vector<std::string>& chats, StopFlag) override {
    std::vector<FailedChat> missing;
    for (const auto& chat : chats) missing.emplace_back(chat, kNoGameChatPosting);
    return missing;
  }
  bool network_alive() const override {
    const auto& capture = *window_->game_window()->traffic_capture();
    const auto since = capture.since_last_response();
    return capture.page_problem().empty() && since && *since <= kNetworkAliveLimit;
  }

 private:
  const std::shared_ptr<AppWindow> window_;  // constant; the window guards itself
};

}  // namespace

std::shared_ptr<SearchWindow> search_window(std::shared_ptr<AppWindow> window) {
  return std::make_shared<AppSearchWindow>(std::move(window));
}

}  // namespace qv::muster
