// DevToolsBrowser: finding and starting the browser, the control connection
// to the game tab and the page operations built on it. Input and
// screenshots are in input.cpp.
//
// [SECTION] Finding the browser
// [SECTION] Launch
// [SECTION] Control connection
// [SECTION] Page operations

#include "qv/game/browser.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "qv/base/path_text.hpp"
#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "qv/platform/listener.hpp"
#include "qv/platform/process.hpp"

namespace qv::game {

namespace fs = std::filesystem;
using nlohmann::json;

struct DevToolsBrowser::ControlState {
  std::shared_ptr<DevToolsConnection> connection;
  // Lives beside the socket so that ids keep growing across reconnections.
  IdCounter ids = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::atomic<double> device_pixel_ratio{1.0};
  std::optional<int> launched_pid;
};

namespace {

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void error_line(const std::string& text) {
  std::fprintf(stderr, "[Error] %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

// =============================================================================
// [SECTION] Finding the browser
// =============================================================================

std::string expand_environment(const std::string& path) {
  std::string out;
  std::size_t pos = 0;
  while (pos < path.size()) {
    const auto open = path.find('%', pos);
    if (open == std::string::npos) break;
    const auto close = path.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(path, pos, open - pos);
    const std::string name = path.substr(open + 1, close - open - 1);
    if (auto value = platform::env(name)) {
      out += *value;
    } else {
      out.append(path, open, close - open + 1);
    }
    pos = close + 1;
  }
  out.append(path, pos, std::string::npos);
  return out;
}

std::optional<fs::path> find_browser_executable(const BrowserSettings& settings) {
  if (!settings.custom_executable_path.empty() && path_exists(qv::path_from_utf8(settings.custom_executable_path))) {
    return qv::path_from_utf8(settings.custom_executable_path);
  }
  // The Windows installs; on other systems these names stay unexpanded or
  // point nowhere and are skipped.
  static const char* const kWindowsPlaces[] = {
      R"(%ProgramFiles%\Google\Chrome\Application\chrome.exe)",
      R"(%ProgramFiles(x86)%\Google\Chrome\Application\chrome.exe)",
      R"(%LocalAppData%\Google\Chrome\Application\chrome.exe)",
      R"(%ProgramFiles(x86)%\Microsoft\Edge\Application\msedge.exe)",
      R"(%ProgramFiles%\Microsoft\Edge\Application\msedge.exe)",
      R"(%LocalAppData%\Microsoft\Edge\Application\msedge.exe)",
      R"(%ProgramFiles%\BraveSoftware\Brave-Browser\Application\brave.exe)",
      R"(%LocalAppData%\BraveSoftware\Brave-Browser\Application\brave.exe)",
      R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
      R"(C:\Program Files (x86)\Google\Chrome\Application\chrome.exe)",
  };
  for (const char* place : kWindowsPlaces) {
    const fs::path path = qv::path_from_utf8(expand_environment(place));
    if (path_exists(path)) return path;
  }
  static const char* const kNames[] = {"chromium",         "chromium-browser",       "google-chrome",
                                       "google-chrome-stable", "microsoft-edge", "microsoft-edge-stable",
                                       "brave-browser"};
  for (const char* name : kNames) {
    if (auto found = platform::find_on_path(name)) return found;
  }
  static const char* const kFolders[] = {
      "/usr/bin/chromium",          "/usr/lib/chromium/chromium",      "/opt/google/chrome/chrome",
      "/opt/microsoft/msedge/msedge", "/opt/brave.com/brave/brave",    "/snap/bin/chromium",
  };
  for (const char* place : kFolders) {
    if (path_exists(place)) return fs::path(place);
  }
  return std::nullopt;
}

std::string quote_argument(const std::string& argument) { return platform::quote_argument(argument); }

// =============================================================================
// [SECTION] Launch
// =============================================================================

std::vector<std::string> launch_arguments(const BrowserSettings& settings, std::uint16_t port,
                                          const fs::path& profile_folder, const std::string& start_address,
                                          const std::vector<std::string>& extra_arguments) {
  // No "--remote-allow-origins": our client sends no Origin header, and the
  // switch would let any web page that learns a target address drive the
  // logged-in browser.
  std::vector<std::string> args = {
      fmt::format("--remote-debugging-port={}", port),
      fmt::format("--user-data-dir={}", qv::path_to_utf8(profile_folder)),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--disable-background-timer-throttling",
      "--disable-session-crashed-bubble",
      "--disable-translate",
  };
  // The sandbox refuses to run as root; anyone else keeps it.
  if (platform::running_as_root()) args.emplace_back("--no-sandbox");
  if (settings.start_maximized) {
    args.emplace_back("--start-maximized");
  } else {
    args.push_back(fmt::format("--window-size={},{}", settings.window_width, settings.window_height));
  }
  args.insert(args.end(), extra_arguments.begin(), extra_arguments.end());
  args.push_back(start_address);
  return args;
}

DevToolsBrowser::DevToolsBrowser(BrowserSettings settings, std::uint16_t devtools_port, fs::path profile_folder,
                                 Clock& clock, BrowserTimings timings, LaunchOptions launch_options)
    : settings_(std::move(settings)),
      port_(devtools_port),
      profile_folder_(std::move(profile_folder)),
      clock_(clock),
      timings_(timings),
      launch_options_(std::move(launch_options)),
      state_(std::make_unique<ControlState>()) {}

DevToolsBrowser::~DevToolsBrowser() = default;

bool DevToolsBrowser::is_port_open() const { return tcp_port_open(settings_.cdp_host, port_, timings_.port_test); }

namespace {

std::string another_users_port(std::uint16_t port) {
  return fmt::format("port {} belongs to a program of another user; it is not used.", port);
}

}  // namespace

std::optional<std::string> DevToolsBrowser::port_of_another_user() const {
  const auto own = platform::listener_is_own_user(settings_.cdp_host, port_);
  if (own && !*own) return another_users_port(port_);
  return std::nullopt;
}

std::optional<std::string> DevToolsBrowser::foreign_listener() const {
  const auto own = platform::listener_is_own_user(settings_.cdp_host, port_);
  if (!own) return fmt::format("the owner of port {} cannot be told ({}); it is not used.", port_, own.error());
  if (!*own) return another_users_port(port_);
  const std::string not_devtools =
      fmt::format("port {} does not answer as a browser's DevTools endpoint; it is not used.", port_);
  const auto version = devtools_get_json(settings_.cdp_host, port_, "/json/version", timings_.listener_check);
  const auto address = version && version->is_object() ? version->find("webSocketDebuggerUrl") : json::const_iterator();
  if (!version || !version->is_object() || address == version->end() || !address->is_string()) return not_devtools;
  ConnectOptions options;
  options.connect_timeout = timings_.listener_check;
  auto connection = DevToolsConnection::open(address->get<std::string>(), options);
  if (!connection) return not_devtools;
  const auto reply = (*connection)->call("Browser.getVersion", json::object(), timings_.listener_check);
  (*connection)->close();
  const auto protocol = reply ? reply->find("protocolVersion") : json::const_iterator();
  if (!reply || protocol == reply->end() || !protocol->is_string()) return not_devtools;
  return std::nullopt;
}

bool DevToolsBrowser::launch(const std::optional<std::string>& start_address) {
  if (is_port_open()) {
    if (const auto why = foreign_listener()) {
      error_line(*why);
      return false;
    }
    return true;
  }

  const auto executable = find_browser_executable(settings_);
  if (!executable) {
    error_line("Chrome/Edge browser not found on this system.");
    return false;
  }
  // The profile holds the account's session: a folder made here, and any
  // missing folder above it, is the user's alone (one that exists is left
  // as it is).
  if (auto made = platform::make_private_folders(profile_folder_); !made) {
    error_line(fmt::format("Failed to create the browser profile: {}", made.error()));
    return false;
  }

  const auto args = launch_arguments(settings_, port_, profile_folder_,
                                     start_address.value_or(settings_.game_url), launch_options_.extra_arguments);
  platform::StartOptions options;
  options.output_file = launch_options_.output_file;
  const auto pid = platform::start_process(*executable, args, options);
  if (!pid) {
    error_line(fmt::format("Failed to start the browser: {}", pid.error()));
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    state_->launched_pid = *pid;
  }

  // The caller's own connect loop decides what a silent endpoint means.
  for (int i = 0; i < timings_.launch_tries; ++i) {
    clock_.sleep_for(timings_.launch_poll);
    const auto reply = devtools_get(settings_.cdp_host, port_, "/json/version", timings_.launch_probe);
    if (reply && reply->status == 200) break;
  }
  return true;
}

std::optional<int> DevToolsBrowser::launched_pid() const {
  std::lock_guard lock(mutex_);
  return state_->launched_pid;
}

void DevToolsBrowser::end_launched() {
  std::optional<int> pid;
  {
    std::lock_guard lock(mutex_);
    pid = std::exchange(state_->launched_pid, std::nullopt);
  }
  if (pid) platform::kill_process(*pid);
}

// =============================================================================
// [SECTION] Control connection
// =============================================================================

std::optional<DevToolsTarget> choose_control_target(const json& list, const std::string& filter) {
  if (!list.is_array()) return std::nullopt;
  for (const auto& entry : list) {
    auto target = DevToolsTarget::from_json(entry);
    if (lower_ascii(target.url).find(filter) != std::string::npos ||
        lower_ascii(target.title).find("quelvane") != std::string::npos) {
      return target;
    }
  }
  for (const auto& entry : list) {
    auto target = DevToolsTarget::from_json(entry);
    if (lower_ascii(target.type) == "page" && lower_ascii(target.url).rfind("chrome-", 0) != 0) return target;
  }
  return std::nullopt;
}

namespace {

// The tab the control connection would use, or nothing when the endpoint
// does not answer or lists no such tab.
std::optional<DevToolsTarget> control_target(const BrowserSettings& settings, std::uint16_t port,
                                             const BrowserTimings& timings) {
  const auto version = devtools_get(settings.cdp_host, port, "/json/version", timings.version_probe);
  if (!version || version->status != 200) return std::nullopt;
  auto list = devtools_get_json(settings.cdp_host, port, "/json/list", timings.list_timeout);
  return choose_control_target(list ? *list : json::array(), settings.game_url_filter);
}

}  // namespace

void DevToolsBrowser::drop_connection_locked() {
  if (state_->connection) {
    state_->connection->close();
    state_->connection.reset();
  }
}

bool DevToolsBrowser::open_connection_locked() {
  const auto target = control_target(settings_, port_, timings_);
  if (!target || target->websocket_url.empty()) return false;
  drop_connection_locked();

  ConnectOptions options;
  options.connect_timeout = timings_.connect;
  options.ids = state_->ids;
  options.read_timeout = timings_.read_silence;
  options.write_timeout = timings_.write;
  auto opened = DevToolsConnection::open(target->websocket_url, options);
  if (!opened) {
    error_line(fmt::format("Failed to connect the CDP websocket: {}", opened.error()));
    return false;
  }
  auto connection = *opened;
  const std::pair<const char*, json> setup[] = {
      {"Page.enable", json::object()},
      {"Runtime.enable", json::object()},
      {"Runtime.evaluate", {{"expression", "window.devicePixelRatio"}, {"returnByValue", true}, {"awaitPromise", true}}},
  };
  json last;
  for (const auto& [method, params] : setup) {
    auto reply = connection->call(method, params, timings_.command);
    if (!reply) {
      error_line(fmt::format("Failed to connect the CDP websocket: {}", reply.error()));
      connection->close();
      return false;
    }
    last = std::move(*reply);
  }
  const auto value = last.find("result");
  if (value != last.end() && value->is_object()) {
    const auto ratio = value->find("value");
    if (ratio != value->end() && ratio->is_number() && ratio->get<double>() > 0) {
      state_->device_pixel_ratio = ratio->get<double>();
    }
  }
  state_->connection = std::move(connection);
  return true;
}

bool DevToolsBrowser::connect() {
  std::lock_guard lock(mutex_);
  return open_connection_locked();
}

void DevToolsBrowser::disconnect() {
  std::lock_guard lock(mutex_);
  drop_connection_locked();
}

bool DevToolsBrowser::connected() const {
  std::lock_guard lock(mutex_);
  return state_->connection && state_->connection->is_open();
}

Result<json> DevToolsBrowser::send(std::string_view method, json params, std::chrono::milliseconds timeout) {
  std::lock_guard lock(mutex_);
  // A socket the browser closed is reopened like a missing one.
  if (!state_->connection || !state_->connection->is_open()) {
    if (!open_connection_locked()) return fail("No active CDP connection.");
  }
  auto reply = state_->connection->call_checked(method, std::move(params), timeout);
  if (reply) return std::move(*reply);
  const CallError& error = reply.error();
  if (error.kind == CallFailure::refused) return fail(error.message);
  // Every other failure leaves the socket in doubt: the next command
  // opens a fresh one.
  drop_connection_locked();
  switch (error.kind) {
    case CallFailure::timed_out: return fail(fmt::format("Timeout waiting for response from {}.", method));
    case CallFailure::send_failed: return fail(fmt::format("Failed to send {}: {}", method, error.message));
    default: return fail(fmt::format("CDP connection lost during {}: {}", method, error.message));
  }
}

Result<json> DevToolsBrowser::command(std::string_view method, json params) {
  return send(method, std::move(params), timings_.command);
}

double DevToolsBrowser::device_pixel_ratio() const { return state_->device_pixel_ratio.load(); }

// =============================================================================
// [SECTION] Page watch
// =============================================================================

struct PageWatch::State {
  mutable std::mutex mutex;
  // Guarded by mutex. Frames and contexts are kept until follow() names
  // the ones that matter; past the bound the watch counts as changed.
  bool changed = false;
  std::optional<std::string> frame_id;
  std::optional<std::int64_t> context_id;
  std::vector<std::string> frames_moved;
  std::vector<std::int64_t> contexts_ended;

  static constexpr std::size_t kBound = 256;

  void frame_moved(const std::string& id) {
    if (frame_id) {
      if (id == *frame_id) changed = true;
      return;
    }
    if (frames_moved.size() >= kBound) changed = true;
    frames_moved.push_back(id);
  }
  void context_ended(std::int64_t id) {
    if (context_id) {
      if (id == *context_id) changed = true;
      return;
    }
    if (contexts_ended.size() >= kBound) changed = true;
    contexts_ended.push_back(id);
  }
};

namespace {

std::string frame_id_of(const json& params, const char* key) {
  const auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The frame object of a Page event: a main frame has no parent.
void frame_event(PageWatch::State& state, const json& params) {
  const auto frame = params.find("frame");
  if (frame == params.end() || !frame->is_object()) return;
  if (!frame->contains("parentId")) {
    state.changed = true;
    return;
  }
  state.frame_moved(frame_id_of(*frame, "id"));
}

}  // namespace

PageWatch::PageWatch(std::shared_ptr<DevToolsConnection> connection, std::shared_ptr<State> state,
                     std::uint64_t handler)
    : connection_(std::move(connection)), state_(std::move(state)), handler_(handler) {}

PageWatch::~PageWatch() { connection_->off(handler_); }

void PageWatch::follow(std::string frame_id, std::int64_t context_id) {
  std::lock_guard lock(state_->mutex);
  for (const auto& id : state_->frames_moved) {
    if (id == frame_id) state_->changed = true;
  }
  for (const auto id : state_->contexts_ended) {
    if (id == context_id) state_->changed = true;
  }
  state_->frames_moved.clear();
  state_->contexts_ended.clear();
  state_->frame_id = std::move(frame_id);
  state_->context_id = context_id;
}

bool PageWatch::changed() const {
  if (!connection_->is_open()) return true;
  std::lock_guard lock(state_->mutex);
  return state_->changed;
}

std::shared_ptr<PageWatch> DevToolsBrowser::watch_page() {
  std::lock_guard lock(mutex_);
  if (!state_->connection || !state_->connection->is_open()) {
    if (!open_connection_locked()) return nullptr;
  }
  auto state = std::make_shared<PageWatch::State>();
  // Runs on the reader thread: records and returns.
  const auto handler = state_->connection->on_event("", [state](const std::string& method, const json& params) {
    std::lock_guard guard(state->mutex);
    if (method == "Page.frameNavigated" || method == "Page.documentOpened") {
      frame_event(*state, params);
    } else if (method == "Page.frameStartedLoading" || method == "Page.frameRequestedNavigation" ||
               method == "Page.frameScheduledNavigation") {
      state->frame_moved(frame_id_of(params, "frameId"));
    } else if (method == "Runtime.executionContextDestroyed") {
      const auto id = params.find("executionContextId");
      if (id != params.end() && id->is_number_integer()) {
        state->context_ended(id->get<std::int64_t>());
      } else {
        state->changed = true;  // a context we cannot tell apart
      }
    } else if (method == "Runtime.executionContextsCleared" || method == "Inspector.detached" ||
               method == "Inspector.targetCrashed") {
      state->changed = true;
    }
  });
  return std::shared_ptr<PageWatch>(new PageWatch(state_->connection, std::move(state), handler));
}

Result<std::shared_ptr<DevToolsConnection>> DevToolsBrowser::open_tab_connection() const {
  const auto target = control_target(settings_, port_, timings_);
  if (!target || target->websocket_url.empty()) return fail("no game tab answers on the DevTools port");
  ConnectOptions options;
  options.connect_timeout = timings_.connect;
  return DevToolsConnection::open(target->websocket_url, options);
}

// =============================================================================
// [SECTION] Page operations
// =============================================================================

Result<json> DevToolsBrowser::evaluate_checked(std::string_view script, std::optional<std::int64_t> context_id) {
  json params = {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}};
  if (context_id) params["contextId"] = *context_id;
  auto reply = command("Runtime.evaluate", std::move(params));
  if (!reply) return reply;
  if (const auto details = reply->find("exceptionDetails"); details != reply->end() && details->is_object()) {
    const auto exception = details->find("exception");
    if (exception != details->end() && exception->is_object()) {
      const auto description = exception->find("description");
      if (description != exception->end() && description->is_string()) return fail(description->get<std::string>());
    }
    const auto text = details->find("text");
    return fail(text != details->end() && text->is_string()
                    ? text->get<std::string>()
                    : details->dump(-1, ' ', false, json::error_handler_t::replace));
  }
  const auto result = reply->find("result");
  if (result == reply->end() || !result->is_object()) return json();
  const auto value = result->find("value");
  return value != result->end() ? *value : json();
}

std::optional<json> DevToolsBrowser::evaluate(std::string_view script, std::optional<std::int64_t> context_id) {
  auto value = evaluate_checked(script, context_id);
  if (!value || value->is_null()) return std::nullopt;
  return std::move(*value);
}

bool DevToolsBrowser::wait_ready_state(std::chrono::milliseconds timeout) {
  const auto deadline = clock_.now() + timeout;
  for (;;) {
    const auto state = evaluate("document.readyState");
    if (state && *state == "complete") return true;
    if (clock_.now() >= deadline) return false;
    clock_.sleep_for(timings_.ready_poll);
    if (clock_.now() >= deadline) return false;
  }
}

bool DevToolsBrowser::wait_until(std::string_view expression, std::chrono::milliseconds timeout,
                                 std::chrono::milliseconds poll) {
  const auto deadline = clock_.now() + timeout;
  const std::string script = fmt::format("!!({})", expression);
  while (clock_.now() < deadline) {
    const auto value = evaluate(script);
    if (value && *value == true) return true;
    clock_.sleep_for(poll);
  }
  return false;
}

Result<void> DevToolsBrowser::navigate(const std::optional<std::string>& address, bool wait) {
  auto reply = command("Page.navigate", {{"url", address.value_or(settings_.game_url)}});
  if (!reply) return fail(reply.error());
  // A navigation the browser could not make (unknown host, refused
  // connection) is a failure, not a loaded page.
  if (const auto error = reply->find("errorText"); error != reply->end() && error->is_string() &&
                                                   !error->get<std::string>().empty()) {
    return fail(fmt::format("Page.navigate: {}", error->get<std::string>()));
  }
  if (wait) wait_ready_state(timings_.navigate_ready);
  return {};
}

std::optional<DevToolsTarget> DevToolsBrowser::find_game_target() const {
  auto list = devtools_get_json(settings_.cdp_host, port_, "/json/list", timings_.list_timeout);
  if (!list || !list->is_array()) return std::nullopt;
  for (const char* field : {"url", "title"}) {
    for (const auto& entry : *list) {
      auto target = DevToolsTarget::from_json(entry);
      const std::string& text = std::string_view(field) == "url" ? target.url : target.title;
      if (target.type == "page" && lower_ascii(text).find("quelvane") != std::string::npos) return target;
    }
  }
  return std::nullopt;
}

bool DevToolsBrowser::activate_tab() const {
  const auto target = find_game_target();
  if (!target || target->id.empty()) return false;
  const auto reply = devtools_get(settings_.cdp_host, port_, "/json/activate/" + target->id, timings_.activate_timeout);
  return reply && reply->status == 200;
}

bool DevToolsBrowser::reload_page() {
  disconnect();
  const auto target = find_game_target();
  if (!target || target->websocket_url.empty()) return false;
  ConnectOptions options;
  options.connect_timeout = timings_.short_socket;
  auto opened = DevToolsConnection::open(target->websocket_url, options);
  if (!opened) {
    error_line(fmt::format("Failed to connect to reload the game: {}", opened.error()));
    return false;
  }
  auto& connection = *opened;
  // A dialog left open (an alert of a crashed page) would block the reload;
  // without one the browser answers with an error, which is expected.
  (void)connection->call("Page.handleJavaScriptDialog", {{"accept", true}}, timings_.short_socket);
  const auto reply = connection->call("Page.reload", {{"ignoreCache", false}}, timings_.short_socket);
  if (!reply && reply.error() == "connection closed") {
    error_line(fmt::format("Failed to reload the game: {}", reply.error()));
    return false;
  }
  connection->close();
  return true;
}

bool DevToolsBrowser::close_browser() {
  disconnect();
  const auto version = devtools_get_json(settings_.cdp_host, port_, "/json/version", timings_.list_timeout);
  if (!version || !version->is_object()) return false;
  const auto address = version->find("webSocketDebuggerUrl");
  if (address == version->end() || !address->is_string()) return false;
  ConnectOptions options;
  options.connect_timeout = timings_.short_socket;
  auto opened = DevToolsConnection::open(address->get<std::string>(), options);
  if (!opened) return false;
  // The browser may drop the socket before it answers; the command went
  // out either way.
  (void)(*opened)->call("Browser.close", json::object(), timings_.short_socket);
  (*opened)->close();
  return true;
}

}  // namespace qv::game
