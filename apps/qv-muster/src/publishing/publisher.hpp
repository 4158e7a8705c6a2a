// The game-chat publisher of one account window: posts a house in the
// game's houses chats through the page's own chat socket.
//
// The page already has a chat connection; the chat hook lets the publisher
// post through it (game::ChatPage). When the chat socket is closed or the
// session is missing, the publisher reloads the page (F5), waits for the
// game and the chat to come back, and rations those reloads: after a post
// gave up despite its reload, no post reloads for 10 minutes. A login
// refusal with code 400300 means the game deactivated the account's chat;
// then nothing is tried.
//
// One Publisher lives in each account window. post_house runs on the
// window's poster thread, resolve_chats on the auto search's or a chat
// job's thread; the chat-URL cache and the give-up time each have a mutex,
// never held across a page call or a sleep. Every wait goes through the
// Clock; the cancel flag (the run's stop flag) ends waits early.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qv/base/clock.hpp"
#include "qv/game/chat_page.hpp"
#include "search/search_routes.hpp"

namespace qv::muster {

// The window operations the publisher needs; the account window implements
// them over its game window.
class PublisherWindow {
 public:
  virtual ~PublisherWindow() = default;
  virtual void log(const std::string& text) = 0;
  // Reloads the game tab ignoring the cache; true when it was reloaded.
  virtual bool reload_page() = 0;
  // Opens the control connection to the tab again.
  virtual void connect() = 0;
  // Clears the page problem, forgets the captured map request and clears
  // the game-UI flag.
  virtual void reset_load_state() = 0;
  // true adds a holder of the window's busy mark and sets the capture's
  // busy flag (the window's sweeps wait); false drops one and clears it.
  virtual void set_busy(bool busy) = 0;
  // The game's own interface came up since the last reset.
  virtual bool game_ui_seen() = 0;
  // Finds a close button on a screenshot and clicks it; true when found.
  virtual bool close_stray_window() = 0;
  // True once the game sent its first map request, within `timeout`.
  virtual bool wait_game_loaded(std::chrono::milliseconds timeout, const StopFlag& cancel) = 0;
  // No page problem and a game answer within the last 30 s.
  virtual bool network_alive() = 0;
  // Runs `reload` as the window's one reload at a time; when another reload
  // of the window runs, waits for it and gives `after_other()` instead.
  virtual bool run_reload(const StopFlag& cancel, const std::function<bool()>& reload,
                          const std::function<bool()>& after_other) = 0;
};

// The publisher's fixed waits and rules.
struct PublisherConstants {
  double cooldown_s = 600;                         // after a give-up, no reloads
  int reloads_per_chat = 1;                        // while no cool-down runs
  std::chrono::seconds game_wait{300};             // after the F5 reload
  std::chrono::seconds chat_wait_after_ui{30};     // once the game's interface shows
  std::chrono::seconds reload_pause{3};            // before reconnecting
  std::chrono::seconds poll{1};                    // step of every wait
  std::chrono::seconds socket_wait{15};            // before each send
  std::chrono::milliseconds final_game_wait{60000};
  int close_button_passes = 4;
  std::int64_t deactivation_code = 400300;
  std::int64_t session_code_min = 400301;          // session errors that allow a retry
  std::int64_t session_code_max = 400399;
  std::int64_t session_status = 401;
};

class Publisher {
 public:
  // `chat` and `window` are the window's; `clock` must outlive the publisher.
  Publisher(std::shared_ptr<game::ChatPage> chat, std::shared_ptr<PublisherWindow> window, Clock& clock,
            PublisherConstants constants = {});

  PostOutcome post_house(std::int64_t k, std::int64_t x, std::int64_t y, const std::vector<std::string>& chats,
                         const StopFlag& cancel = nullptr);
  // The chats that could not be found, with the error text.
  std::vector<FailedChat> resolve_chats(const std::vector<std::string>& chats, const StopFlag& cancel = nullptr);
  // Reloads the page and waits for the game and its chat; true when the
  // chat socket is open afterwards.
  bool reload_and_wait(const StopFlag& cancel = nullptr);
  game::ChatResult<std::string> chat_url(const std::string& name);
  // The deactivation error text, when the chat login was refused with 400300.
  std::optional<std::string> login_error();
  // Whether the reload cool-down runs, and its seconds left.
  std::pair<bool, double> reload_cooldown();

 private:
  double unix_now() const;
  bool chat_open();
  // Steps 5 and 6 of a reload: wait for the game and the chat.
  bool wait_for_chat(const StopFlag& cancel);
  // Posts in one chat; the entry or the error text.
  std::variant<PostedEntry, std::string> post_in_chat(std::int64_t k, std::int64_t x, std::int64_t y,
                                                      const std::string& chat, const StopFlag& cancel);

  // Constant after construction.
  const std::shared_ptr<game::ChatPage> chat_;
  const std::shared_ptr<PublisherWindow> window_;
  Clock& clock_;
  const PublisherConstants constants_;

  std::mutex cache_mutex_;
  std::map<std::string, std::string> cache_;  // guarded by cache_mutex_: chat name -> url

  std::mutex give_up_mutex_;
  std::optional<double> last_give_up_;  // guarded by give_up_mutex_: Unix seconds
};

}  // namespace qv::muster
