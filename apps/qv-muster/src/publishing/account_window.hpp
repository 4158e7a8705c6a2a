// One game account's window as the rest of the program drives it: the
// game window with the chat hook in its page, the sweep control over its
// page transport, the game-chat publisher and the chat REST operations.
//
// AccountWindow implements SearchWindow (the auto search and the
// application window hold it shared). Its publisher reaches the game window
// through a PublisherWindow of its own that holds only the game window and
// the game-UI flag, never the account window: the account window owns the
// publisher, so a reference back would keep it alive forever. Both chat
// contexts (the publisher's ChatPage and the PageChatApi) share the
// window's one chat REST limiter and one send state.
//
// Every member may be called from any thread; flags and the current realm
// are atomics, the publisher and the chat contexts lock their own state.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "publishing/chat_work_window.hpp"
#include "publishing/publisher.hpp"
#include "qv/config/accounts.hpp"
#include "qv/game/game_window.hpp"
#include "qv/game/page_chat_api.hpp"
#include "qv/game/page_transport.hpp"
#include "search/search_routes.hpp"
#include "search/sweeper.hpp"

namespace qv::muster {

// Called with every bridge call of the page: its method and params.
using PageBridgeHandler = std::function<void(const std::string& method, const nlohmann::json& params)>;
// Called with each sweep snapshot and the realm being swept (none when 0).
using RealmProgressCallback = std::function<void(std::optional<std::int64_t> realm, const SweepProgress&)>;

// How an account window is built; the program uses the defaults.
struct AccountWindowOptions {
  game::GameWindowOptions window;
  std::string chat_domain = std::string(game::kChatDomain);
  Clock* clock = nullptr;  // system_clock() when null
  PublisherConstants publisher;
  SweepTimings sweep;
};

// The last game response at most this long ago counts as a live network.
inline constexpr std::chrono::milliseconds kNetworkAliveLimit{30000};

// The network test of a window: no page problem and a last game response
// at most 30.000 s ago.
bool network_alive(const std::string& page_problem, std::optional<std::chrono::nanoseconds> since_last_response);
bool network_alive(const game::TrafficCapture& capture);

class AccountWindow : public SearchWindow, public ChatWorkWindow {
 public:
  static std::shared_ptr<AccountWindow> create(config::Account account, const config::Json& settings,
                                               game::MessageSink sink, PageBridgeHandler bridge_handler,
                                               RealmProgressCallback progress, AccountWindowOptions options = {});

  AccountWindow(const AccountWindow&) = delete;
  AccountWindow& operator=(const AccountWindow&) = delete;

  // Stops the sweep and closes the game window.
  void close();
  // The chat user of the page, asked over the control connection; none
  // when unknown or on any error.
  std::optional<std::string> chat_user_of_window() override;

  // SearchWindow and ChatWorkWindow.
  std::string label() const override;
  bool is_ready() const override;
  bool take_ready() override;
  bool is_busy() const override;
  void set_busy(bool busy) override;
  std::string page_problem() const override;
  void set_current_realm(std::optional<std::int64_t> realm) override;
  SweepProgress sweep_realm(const SweepRequest& request) override;
  void request_stop() override;
  bool reload(StopFlag cancel) override;
  PostOutcome post_house(std::int64_t k, std::int64_t x, std::int64_t y, const std::vector<std::string>& chats,
                         StopFlag cancel) override;
  std::vector<FailedChat> resolve_chats(const std::vector<std::string>& chats, StopFlag cancel) override;
  bool network_alive() const override;

  // ChatWorkWindow.
  game::PageChatApi& chat_api() override { return *chat_api_; }
  game::ChatResult<std::string> find_chat(const std::string& name) override;
  void refresh_chat_session() override;
  std::shared_ptr<game::GameTransport> transport() override { return transport_; }

  const std::shared_ptr<game::GameWindow>& game_window() const { return game_window_; }
  Publisher& publisher() { return *publisher_; }
  const std::shared_ptr<PublisherWindow>& publisher_window() const { return publisher_window_; }

 private:
  AccountWindow() = default;

  // Constant after create().
  std::shared_ptr<game::GameWindow> game_window_;
  std::shared_ptr<std::atomic<std::int64_t>> current_realm_;
  std::shared_ptr<game::PageTransport> transport_;
  std::shared_ptr<SweepControl> sweep_;
  std::shared_ptr<PublisherWindow> publisher_window_;
  std::shared_ptr<game::ChatPage> chat_page_;
  std::unique_ptr<Publisher> publisher_;
  std::unique_ptr<game::PageChatApi> chat_api_;
};

}  // namespace qv::muster
