// The application object of the main window.
//
// The window shell builds AppState once (create_app), calls update() every
// frame and on_exit() once when the window closes. Everything in it belongs
// to the GUI thread; workers reach the GUI only through the UI event channel
// (event_sink), whose receiving end is drained at the top of each frame.
// Objects that workers use too (realm hosts, blocked realms, post history,
// calibration, external destinations, the seen houses, the chat switch) are
// shared handles that guard themselves.
//
// The state is a list of groups, in a fixed order, each built from the
// StartInputs (and the groups above it) by its own initialiser: a new group
// (the options windows, the search) is one member line here plus the file
// that defines it. The destructor waits for no worker.
#pragma once
#include <atomic>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_log.hpp"
#include "app/calibration_state.hpp"
#include "app/external_state.hpp"
#include "app/chat_options_actions.hpp"
#include "app/chat_options_state.hpp"
#include "app/found_house_list.hpp"
#include "app/found_houses.hpp"
#include "app/game_windows.hpp"
#include "app/game_windows_state.hpp"
#include "app/realm_directory.hpp"
#include "app/search_plan.hpp"
#include "app/search_runs.hpp"
#include "app/search_state.hpp"
#include "app/settings_reload.hpp"
#include "app/start_files.hpp"
#include "app/start_settings.hpp"
#include "app/status_line.hpp"
#include "app/ui_event.hpp"
#include "app/window_layout.hpp"
#include "publishing/external/external_poster.hpp"
#include "publishing/external/http_agent.hpp"
#include "publishing/screen/window_screen_driver.hpp"
#include "publishing/chat_options.hpp"
#include "search/post_history.hpp"
#include "publishing/screen/calibration.hpp"
#include "qv/base/clock.hpp"
#include "qv/config/json_values.hpp"
#include "qv/config/paths.hpp"
#include "qv/game/game_window.hpp"
#include "qv/game/realm_hosts.hpp"
#include "qv/module/app_info.hpp"
#include "qv/ui/colour.hpp"
#include "qv/ui/gui_context.hpp"
#include "qv/ui/shell_services.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/window_shell.hpp"
#include "search/blocked_realms.hpp"
#include "search/search_context.hpp"

namespace qv::muster {

// What every group is built from; kept for the life of the state.
struct StartInputs {
  module::ModuleContext context;
  module::ModuleFolders folders;
  ui::GuiContext gui;
  Clock* clock = &system_clock();
  // How the game windows are built and how long the window jobs wait;
  // the program keeps the defaults, tests shorten them.
  AccountWindowOptions window_options{};
  WindowJobTimings job_timings{};
  // The client of the external destinations' requests (the test message
  // and the auto search's sender); tests route it to their stand-ins.
  // Empty: the HTTPS agent named by the application's version (context).
  std::function<std::unique_ptr<HttpClient>()> http_client;
  // The screen driver over a game window for the calibration's shots and
  // test clicks; tests put their own in.
  std::function<std::unique_ptr<ScreenDriver>(std::shared_ptr<game::GameWindow>)> screen_driver =
      [](std::shared_ptr<game::GameWindow> window) { return std::make_unique<WindowScreenDriver>(std::move(window)); };
  // The chat jobs' view of a game window; the window itself unless a test
  // stands in for its page.
  std::function<std::shared_ptr<ChatWorkWindow>(const std::shared_ptr<AccountWindow>&)> chat_work_window{};
};

// The UI event channel: the sink that workers copy and the GUI's end.
struct UiEvents {
  explicit UiEvents(ui::Repaint repaint);
  UiEventSink event_sink;
  std::shared_ptr<UiEventChannel> event_receiver;
};

// Objects shared with workers, each guarding itself.
struct SharedObjects {
  std::shared_ptr<game::SharedRealmHosts> realm_hosts;
  std::shared_ptr<BlockedRealms> blocked_realms;
  std::shared_ptr<PostHistory> post_history;
  std::shared_ptr<SeenHouses> seen_houses;
  // The "Send to chat" switch that a running auto search reads live.
  std::shared_ptr<std::atomic<bool>> chat_posting;
};

class AppState : public ui::App {
 public:
  explicit AppState(StartInputs start);
  ~AppState() override;

  // One frame (gui/frame.cpp).
  void update(ui::GuiContext& gui) override;
  // The window is closing: the chat name is saved, every window
  // disconnected (and its browser closed when "close_on_exit" is on); later
  // sends of workers are dropped.
  void on_exit() override;

  // Appends one line to the application log (file and list).
  void log(std::string_view message) { log_lines.log(message); }

  // Handles one event a worker sent (app/event_dispatch.cpp).
  void apply(UiEvent event);

  // Sets `key` of "busca_automatica" and writes config/config.json; the
  // write's error, if any (memory holds the value).
  Result<void> save_search_key(const std::string& key, config::Json value);
  // Saves the chat name box's first non-blank line as "chats"; the box
  // keeps its text.
  Result<void> save_chat_name();

  // The houses list (app/found_houses_state.cpp).
  void add_found_house(const HouseRecord& house);
  void clear_found_houses();

  // The game windows (app/window_actions.cpp).
  void open_windows();
  void spawn_connect(WindowList windows);
  void spawn_window_watcher();
  void on_windows_changed(const WindowList& list);
  void toggle_connection();
  // The searches (app/search_start.cpp, app/auto_search_start.cpp).
  // The blocked box's text becomes the blocked list (logged when it changed).
  void apply_blocked_realms();
  // The manual search button: start (checks and question) or stop.
  void manual_search_button();
  // The auto-search button: stop the running search, or check, ask and start.
  void start_auto_search();
  // The steps of start_auto_search() (app/auto_search_start.cpp).
  AutoSearchInputs auto_search_inputs(const WindowList& ready, const WindowList& socket_windows,
                                      const WindowList& screen_windows, const RealmDirectory& directory) const;
  void save_auto_search_fields(const AutoSearchStart& start);
  // The queue under "Queue progress" of a search that starts, every realm
  // queued; the houses seen are forgotten.
  void show_search_queue(const std::vector<std::int64_t>& queue);
  void begin_auto_search(const AutoSearchStart& planned, const WindowList& ready, const WindowList& socket_windows,
                         const WindowList& screen_route_windows, std::shared_ptr<AppRealmDirectory> directory);
  void on_auto_search_event(const SweepEvent& event);

  // The settings hot reload, once a second (app/settings_reload_state.cpp).
  void check_settings();
  void reload_settings();

  // The Chat options window (app/chat_options_actions.cpp).
  // The edited options reach the jobs and config/config.json; the mode
  // follows the chat name box.
  void apply_chat_options();
  // The first posting window when it is ready; otherwise none, after a box
  // saying why.
  std::shared_ptr<ChatWorkWindow> posting_window_or_warn();
  // Records the chat users of the ready windows in "app_accounts"; returns
  // those of the posting windows after the first.
  std::vector<std::string> sync_own_chat_accounts();
  void stop_chat_scan() { chat.stop_chat_scan(); }
  void carry_out_chat_options(const std::vector<ChatOptionsAction>& actions);
  void on_chat_options_event(ChatOptionsEvent event);
  std::shared_ptr<ChatWorkWindow> chat_work_window(const std::shared_ptr<AccountWindow>& window) const;

  // The external destinations window (app/external_actions.cpp): the
  // shared copy takes the form, then "destinos_externos" is written; a
  // failure shows in red in its status.
  void save_external_destinations();

  // The screen calibration window (app/calibration_actions.cpp).
  void start_calibration();
  // The calibration store's chat list follows the chat name box.
  void refresh_calibration_status() { calibration.refresh_calibration_status(side.chat_name); }
  // The game window of the first posting window; none (with the reason in
  // calibration_status) without one.
  std::shared_ptr<game::GameWindow> calibration_window();
  void take_calibration_screenshot(double delay_seconds);

  // [Groups], in order. Initialisers run in this order and may read the
  // groups above them.
  StartInputs start;
  ChatOptionsState chat;
  CalibrationState calibration;
  ui::ShellServices shell{ui::build_shell_services(start.context)};
  UiEvents events{start.gui.repaint()};
  config::ConfigPaths config_paths{config::config_paths(start.folders.root)};
  // Damaged files are kept aside before anything below reads or writes them.
  StartFiles start_files{check_start_files(config_paths)};
  // Stamped before the files are read, so a save landing meanwhile is seen.
  SettingsWatch settings_watch{settings_file_stamps(config_paths), start.clock->now()};
  config::Json settings;
  SearchFields side;  // the side panel's text fields
  SharedObjects shared;
  GameWindows game;
  FoundHouseList found;  // the houses table
  AppLog log_lines{AppLog::kDefaultFile, *start.clock};
  SearchStatus search;
  SearchRunState searches;
  ExternalState external;
  WindowLayout layout;  // where the main window's panels stood last frame
};

}  // namespace qv::muster
