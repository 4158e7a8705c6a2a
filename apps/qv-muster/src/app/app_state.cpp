#include "app/app_state.hpp"

#include <fmt/format.h>

#include "qv/config/json_values.hpp"
#include "qv/platform/files.hpp"

namespace qv::muster {
namespace fs = std::filesystem;

namespace {

const fs::path kRealmsFile = "config/realms.json";
const fs::path kPostHistoryFile = "logs/publicadas.json";
const fs::path kLogsFolder = "logs";
const fs::path kConfigFolder = "config";

const config::Json& section(const config::Json& settings, const char* key) {
  static const config::Json empty = config::Json::object();
  const auto it = settings.find(key);
  return it != settings.end() && it->is_object() ? *it : empty;
}

bool section_flag(const config::Json& settings, const char* section_key, const char* key) {
  const auto& object = section(settings, section_key);
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

const config::Json& search_section(const config::Json& settings) { return section(settings, kSearchKey); }

SharedObjects shared_objects(const config::Json& settings, const SearchFields& side, Clock& clock) {
  SharedObjects shared;
  shared.realm_hosts = std::make_shared<game::SharedRealmHosts>();
  const auto& browser = section(settings, "browser");
  const auto pattern = browser.find("realm_host_pattern");
  // Absolute paths: the learning task saves the file from its own thread,
  // whatever the working directory is by then.
  const fs::path realms_file = fs::absolute(kRealmsFile);
  shared.realm_hosts->hosts = pattern != browser.end() && pattern->is_string()
                                  ? game::RealmHosts::load(realms_file, pattern->get<std::string>())
                                  : game::RealmHosts::load(realms_file);
  shared.blocked_realms = load_blocked_realms(kBlockedRealmsFile);
  shared.post_history = load_post_history(kPostHistoryFile, clock);
  shared.seen_houses = std::make_shared<SeenHouses>();
  shared.chat_posting = std::make_shared<std::atomic<bool>>(side.chat_posting);
  return shared;
}

GameWindows game_windows(const StartInputs& start, const config::ConfigPaths& paths, const config::Json& settings,
                         const UiEventSink& sink, const SharedObjects& shared) {
  GameWindows game;
  const auto accounts = load_or_create_accounts(paths.accounts_file, &game.wrote_accounts);
  game.posting_ports = posting_ports_of(accounts);
  game.record_traffic = record_traffic_setting(settings);
  for (const auto& account : accounts) {
    game.windows.push_back(
        make_game_window(account, settings, sink, shared.seen_houses, game.record_traffic, start.window_options));
  }
  return game;
}

}  // namespace

bool record_traffic_setting(const config::Json& settings) { return section_flag(settings, "muster", "record_traffic"); }

UiEvents::UiEvents(ui::Repaint repaint)
    : event_sink{UiEventChannel::create(), std::move(repaint)}, event_receiver(event_sink.channel) {}

AppState::AppState(StartInputs inputs)
    : start(std::move(inputs)),
      calibration(calibration_state_from(kConfigFolder)),
      settings(load_app_settings(kConfigFile, config_paths.settings_file)),
      side(search_fields_from(section(settings, kSearchKey), kCalibrationFile)),
      shared(shared_objects(settings, side, *start.clock)),
      game(game_windows(start, config_paths, settings, events.event_sink, shared)),
      found(FoundHouseList::load(kFoundHousesFile)),
      external(external_from_settings(search_section(settings))) {
  if (!start.http_client) {
    start.http_client = [version = start.context.version] { return new_http_agent(version); };
  }
  // Made here like config/, so that the log's first lines reach the disk.
  (void)platform::make_private_folders(kConfigFolder);
  (void)platform::make_private_folders(kLogsFolder);
  for (const auto& line : start_files.log_lines()) log(line);
  shell.start(start.gui.repaint());
  if (game.wrote_accounts) {
    // Our own write of "Account 1" is no change of another application's.
    settings_watch.loaded({file_stamp(config_paths.accounts_file), settings_watch.stamps().settings});
  }
  {
    std::vector<std::string> blocked;
    for (const auto realm : shared.blocked_realms->sorted()) blocked.push_back(std::to_string(realm));
    side.blocked = fmt::format("{}", fmt::join(blocked, ", "));
  }
  chat = chat_options_from_settings(section(settings, kSearchKey));
  // In automatic mode the chat generated last is the one posted to.
  if (chat.chat_options.mode == ChatMode::Auto && chat.chat_options.current) {
    side.chat_name = chat.chat_options.current->name;
  }
  // Options that could not be used as written (chat.settings_problem) were
  // kept aside and logged with config/config.json by start_files, before
  // the apply below rewrites them.
  apply_chat_options();
  std::size_t known_realms = 0;
  {
    std::lock_guard lock(shared.realm_hosts->mutex);
    known_realms = shared.realm_hosts->hosts.realms().size();
  }
  spawn_worker("learn realm hosts", [hosts = shared.realm_hosts, sink = events.event_sink, timings = start.job_timings,
                                     logs = fs::absolute(kLogsFolder)] {
    learn_realm_hosts_task(hosts, sink, system_clock(), logs, timings);
  });
  for (const auto& warning : external.warnings) log(warning);
  log(fmt::format("{} known realms in config/realms.json", known_realms));
  log("Open Quelvane in Chrome, click Connect, then Search.");
}

AppState::~AppState() { events.event_receiver->close(); }

Result<void> AppState::save_search_key(const std::string& key, config::Json value) {
  return muster::save_search_key(settings, key, std::move(value), kConfigFile);
}

Result<void> AppState::save_chat_name() { return save_search_key("chats", first_nonblank_line(side.chat_name)); }

void AppState::on_exit() {
  save_chat_name();
  stop_chat_scan();
  if (searches.runs.auto_on() && searches.auto_search) searches.auto_search->stop();
  const bool close_browsers = section_flag(settings, "browser", "close_on_exit");
  for (const auto& window : game.windows) {
    window->close();
    if (close_browsers) window->game_window()->devtools_browser()->close_browser();
  }
  // Nothing of this window is waited for: workers end by themselves or with
  // the process, and whatever they still send is dropped.
  events.event_receiver->close();
}

}  // namespace qv::muster
