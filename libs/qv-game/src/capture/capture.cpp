// TrafficCapture: start and stop, the event worker, evaluation.
//
// [SECTION] Helpers
// [SECTION] Construction, page problem, messages
// [SECTION] Start and stop
// [SECTION] Evaluation
// [SECTION] Event worker
#include "qv/game/capture.hpp"

#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "capture/capture_base64.hpp"
#include "capture/capture_time.hpp"
#include "devtools/json_members.hpp"
#include "embedded/capture_hook_js.hpp"
#include "qv/base/channel.hpp"
#include "qv/base/path_text.hpp"
#include "qv/base/thread.hpp"
#include "qv/game/capture_events.hpp"
#include "qv/game/devtools_connection.hpp"
#include "qv/config/text.hpp"
#include "qv/game/devtools_http.hpp"

namespace qv::game {

using json = nlohmann::json;

// =============================================================================
// [SECTION] Helpers
// =============================================================================

namespace {

constexpr std::uint16_t kDefaultPort = 9222;
constexpr std::uint64_t kFirstCommandId = 1000;  // the counter's start; the first command takes 1001
constexpr std::int64_t kMaxPostDataSize = 4194304;
// What the tab's network agent may keep of bodies, for Network.getRequestPostData:
// any one body that the browser's own default would keep, two of them in
// all, instead of the default 200 MB that a long sweep fills with answers.
constexpr std::int64_t kMaxResourceBufferSize = 20 * 1000 * 1000;
constexpr std::int64_t kMaxTotalBufferSize = 2 * kMaxResourceBufferSize;
constexpr auto kEventPoll = std::chrono::milliseconds(500);

using detail::text_member;

// object[outer][inner] when it is a text, else the empty text.
std::string nested_text(const json& object, const char* outer, const char* inner) {
  const json* member = detail::object_member(object, outer);
  return member ? text_member(*member, inner) : std::string();
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The game tab: a page whose address names the game, else any page that is
// not one of the browser's own.
const json* choose_target(const json& targets) {
  if (!targets.is_array()) return nullptr;
  for (const auto& target : targets) {
    if (target.is_object() && text_member(target, "type") == "page" &&
        lower(text_member(target, "url")).find("quelvane") != std::string::npos) {
      return &target;
    }
  }
  for (const auto& target : targets) {
    if (target.is_object() && text_member(target, "type") == "page" &&
        !lower(text_member(target, "url")).starts_with("chrome")) {
      return &target;
    }
  }
  return nullptr;
}

// The host of "scheme://host[:port][/...]", lower case; empty when absent.
std::string url_host(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  return lower(std::string(rest));
}

std::string game_domain_of(const std::string& game_url) {
  std::string host = url_host(game_url);
  if (host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// The hook followed by its settings as a JSON literal, then the extension.
std::string build_script(const RealmHostMatcher& matcher, const std::optional<std::string>& extension) {
  json settings = {{"gameUrlPattern", matcher.hook_url_regex()}};
  std::string script(capture_hook_js);
  script += "(" + settings.dump(-1, ' ', true, json::error_handler_t::replace) + ");\n";
  if (extension) script += *extension;
  return script;
}

// The events handle_event() acts on. The reader forwards only these to the
// worker: a map request raises half a dozen other Network events, and
// waking the worker for each would only add work on the way of the answer.
bool worker_handles(const std::string& method) {
  static const std::set<std::string, std::less<>> kWorkerEvents = {
      "Runtime.bindingCalled",           "Network.requestWillBeSent",
      "Target.attachedToTarget",         "Runtime.executionContextCreated",
      "Runtime.executionContextDestroyed", "Page.javascriptDialogOpening",
      "Inspector.targetCrashed"};
  return kWorkerEvents.contains(method);
}

// The bytes of a request body as the request event carries them (the
// browser includes them up to Network.enable's maxPostDataSize): nothing
// when any part is not given as bytes (a file, a blob) or none is given,
// so that the caller asks the browser for them.
std::optional<codec::Bytes> inline_post_data(const json& request) {
  const auto entries = request.find("postDataEntries");
  if (entries == request.end() || !entries->is_array() || entries->empty()) return std::nullopt;
  codec::Bytes bytes;
  for (const auto& entry : *entries) {
    const auto part = entry.is_object() ? entry.find("bytes") : entry.end();
    if (part == entry.end() || !part->is_string()) return std::nullopt;
    auto decoded = detail::base64_decode(part->get_ref<const std::string&>());
    if (!decoded) return std::nullopt;
    bytes.insert(bytes.end(), decoded->begin(), decoded->end());
  }
  return bytes;
}

json network_enable_params() {
  return {{"maxTotalBufferSize", kMaxTotalBufferSize},
          {"maxResourceBufferSize", kMaxResourceBufferSize},
          {"maxPostDataSize", kMaxPostDataSize}};
}

std::string sanitize_name(const std::string& name) {
  std::string out;
  for (const config::Utf8Char& c : config::utf8_chars(name)) {
    const bool keep = c.code_point && (*c.code_point == '-' || config::is_letter_or_digit(*c.code_point));
    if (keep) {
      out.append(c.bytes);
    } else {
      out += '_';
    }
  }
  return out.empty() ? "protocol" : out;
}

}  // namespace

struct TrafficCapture::Event {
  bool closed = false;  // the connection ended; the worker stops
  std::string session;  // empty for the tab itself
  std::string method;
  json params;
};

// One start: the connection, the events it raised, and what only the event
// worker touches.
struct TrafficCapture::Run {
  std::shared_ptr<DevToolsConnection> connection;
  std::shared_ptr<Channel<Event>> events = Channel<Event>::create();

  // Event worker only.
  std::map<std::pair<std::string, std::int64_t>, std::string> context_origins;
  ReportAssembler assembler;

  // Guarded by network_mutex: the tab's own network agent (not its frames').
  std::mutex network_mutex;
  std::uint64_t requests_seen = 0;  // reported since the agent was last enabled
  unsigned evaluations_in_flight = 0;

  DevToolsSession session(const std::string& id) const {
    return id.empty() ? connection->root() : connection->session(id);
  }
};

// =============================================================================
// [SECTION] Construction, page problem, messages
// =============================================================================

std::shared_ptr<TrafficCapture> TrafficCapture::create(CaptureConfig config) {
  return std::shared_ptr<TrafficCapture>(new TrafficCapture(std::move(config)));
}

TrafficCapture::TrafficCapture(CaptureConfig config)
    : host_(config.host.value_or("127.0.0.1")),
      port_(config.port == 0 ? kDefaultPort : config.port),
      log_folder_(config.log_folder.value_or("logs")),
      level_sink_(std::move(config.level_sink)),
      bridge_handler_(std::move(config.bridge_handler)),
      timings_(config.timings),
      renew_network_after_(config.renew_network_after),
      game_domain_(game_domain_of(config.game_url)),
      clock_(config.clock ? *config.clock : system_clock()),
      script_(build_script(RealmHostMatcher(config.realm_host_pattern), config.extension_script)),
      log_(RealmHostMatcher(config.realm_host_pattern), clock_),
      command_ids_(std::make_shared<std::atomic<std::uint64_t>>(kFirstCommandId)) {}

TrafficCapture::~TrafficCapture() {
  if (auto run = current_run()) run->connection->close();
}

void TrafficCapture::report(const std::string& level, const std::string& message) const {
  if (level_sink_) level_sink_(level, message);
}

std::string TrafficCapture::page_problem() const {
  std::lock_guard lock(problem_mutex_);
  return page_problem_;
}

void TrafficCapture::clear_page_problem() {
  std::lock_guard lock(problem_mutex_);
  page_problem_.clear();
}

void TrafficCapture::set_page_problem(const std::string& text) {
  {
    std::lock_guard lock(problem_mutex_);
    page_problem_ = text;
  }
  report("error", fmt::format("{}! - the page needs to be reloaded.", text));
}

std::shared_ptr<TrafficCapture::Run> TrafficCapture::current_run() const {
  std::lock_guard lock(run_mutex_);
  return run_;
}

bool TrafficCapture::is_active() const {
  if (!active_.load()) return false;
  const auto run = current_run();
  return run && run->connection->is_open();
}

std::string TrafficCapture::log_file_name(const std::string& stamp, const std::string& name) {
  return fmt::format("capture_{}_{}.jsonl", stamp, sanitize_name(name));
}

bool TrafficCapture::origin_allowed(const std::string& origin) const {
  if (game_domain_.empty()) return false;
  if (!origin.starts_with("https://") && !origin.starts_with("http://")) return false;
  const std::string host = url_host(origin);
  return host == game_domain_ || host.ends_with("." + game_domain_);
}

// =============================================================================
// [SECTION] Start and stop
// =============================================================================

bool TrafficCapture::start(const std::string& name, bool record) {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (active_.load()) {
    if (is_active()) return true;
    // The connection of the last start is gone (tab closed, browser closed
    // or replaced): what it captured no longer describes a live page.
    active_.store(false);
    (void)log_.end();
    std::lock_guard lock(run_mutex_);
    run_.reset();
  }

  const auto version = devtools_get(host_, port_, "/json/version", timings_.version_timeout);
  if (!version || version->status != 200) {
    report("error", fmt::format("Chrome is not responding at {}:{}. Use 'Open windows'.", host_, port_));
    return false;
  }
  const json targets = devtools_get_json(host_, port_, "/json/list", timings_.list_timeout).value_or(json::array());
  const json* target = choose_target(targets);
  if (target == nullptr || !target->contains("webSocketDebuggerUrl") || !(*target)["webSocketDebuggerUrl"].is_string()) {
    report("error", "No Quelvane tab found.");
    return false;
  }
  const std::string websocket_url = (*target)["webSocketDebuggerUrl"].get<std::string>();
  const json tab_url = target->contains("url") ? (*target)["url"] : json(nullptr);
  const std::string capture_name = sanitize_name(name);

  std::optional<std::filesystem::path> file;
  if (record) file = log_folder_ / log_file_name(detail::local_file_stamp(clock_.wall_now()), capture_name);
  if (auto begun = log_.begin(file, tab_url, capture_name); !begun) {
    report("error", fmt::format("Could not create the capture log: {}", begun.error()));
    return false;
  }
  clear_page_problem();

  ConnectOptions options;
  options.connect_timeout = timings_.connect_timeout;
  options.ids = command_ids_;
  auto connection = DevToolsConnection::open(websocket_url, options);
  if (!connection) {
    (void)log_.end();  // the recording of a start that never connected is closed, not left open
    report("error", fmt::format("Could not connect to the game tab: {}", connection.error()));
    return false;
  }

  auto run = std::make_shared<Run>();
  run->connection = *connection;
  network_renewals_.store(0);
  // The reader thread only copies each event into the worker's queue. A
  // frame attached as a target of its own gets its session subscribed right
  // here, on the reader, so none of its events is missed.
  std::weak_ptr<DevToolsConnection> weak_connection = run->connection;
  auto events = run->events;
  auto subscribe_holder = std::make_shared<std::function<void(const std::string&)>>();
  *subscribe_holder = [events, weak_connection,
                       weak_subscribe = std::weak_ptr(subscribe_holder)](const std::string& session) {
    auto connection = weak_connection.lock();
    if (!connection) return;
    auto handler = [events, weak_connection, weak_subscribe, session](const std::string& method,
                                                                                       const json& params) {
      if (method == "Target.attachedToTarget" && params.contains("sessionId") && params["sessionId"].is_string()) {
        const auto type = nested_text(params, "targetInfo", "type");
        if (type == "page" || type == "iframe") {
          if (auto again = weak_subscribe.lock()) (*again)(params["sessionId"].get<std::string>());
        }
      }
      if (method == "Page.javascriptDialogOpening") {
        // Accepted at once, right here: the worker may be waiting on the
        // very page the dialog holds up.
        if (auto live = weak_connection.lock()) {
          const auto target = session.empty() ? live->root() : live->session(session);
          (void)target.send("Page.handleJavaScriptDialog", {{"accept", true}});
        }
      }
      if (worker_handles(method)) events->send(Event{false, session, method, params});
    };
    if (session.empty()) {
      connection->on_event("", handler);
    } else {
      connection->session(session).on_event("", handler);
    }
  };
  (*subscribe_holder)("");
  run->connection->on_close([events, subscribe_holder](const std::string&) mutable {
    subscribe_holder.reset();  // ends the self-reference of the subscriber
    events->send(Event{true, {}, {}, {}});
    events->close();
  });

  {
    std::lock_guard lock(run_mutex_);
    run_ = run;
  }
  active_.store(true);
  start_thread("capture events", [self = shared_from_this(), run] { self->event_loop(run); });

  (void)run->connection->send("Target.setAutoAttach",
                              {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}});
  setup_session(*run, "");

  report("success", "Hook installed. Reload the game (F5) if nothing shows up.");
  if (const auto path = log_.log_path()) {
    report("info", fmt::format("Recording to {}", qv::path_to_utf8(*path)));
  } else {
    report("info", "Hook installed without writing a log to disk.");
  }
  return true;
}

// Sent one after another without waiting for the replies (which nothing
// reads): a frozen tab must not hold the start or the event worker.
void TrafficCapture::setup_session(Run& run, const std::string& session) {
  const DevToolsSession target = run.session(session);
  (void)target.send("Runtime.enable", json::object());
  (void)target.send("Page.enable", json::object());
  (void)target.send("Network.enable", network_enable_params());
  (void)target.send("Runtime.addBinding", {{"name", "__qvCap"}});
  (void)target.send("Page.addScriptToEvaluateOnNewDocument", {{"source", script_}});
  (void)target.send("Runtime.evaluate", {{"expression", script_}});
}

// The tab's network agent keeps an entry for every request it reported
// until the page navigates or the agent is disabled. Renewing it (disable,
// then enable with the same limits, back to back on the same session) drops
// them. Only while none of the program's own requests is in flight, so that
// each of them is reported by an enabled agent; the page's own requests are
// reported by the hook as well.
void TrafficCapture::renew_network_if_due(Run& run) {
  std::lock_guard lock(run.network_mutex);
  renew_network_locked(run);
}

void TrafficCapture::renew_network_locked(Run& run) {
  if (run.evaluations_in_flight > 0 || run.requests_seen < renew_network_after_) return;
  run.requests_seen = 0;
  ++network_renewals_;
  const DevToolsSession target = run.session("");
  (void)target.send("Network.disable", json::object());
  (void)target.send("Network.enable", network_enable_params());
}

std::optional<std::filesystem::path> TrafficCapture::stop() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (!active_.exchange(false)) return std::nullopt;
  auto path = log_.end();
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(run_mutex_);
    run = std::move(run_);
  }
  if (run) run->connection->close();
  if (path) {
    report("success", fmt::format("Capture saved: {}", qv::path_to_utf8(*path)));
  } else {
    report("success", "Capture finished (no log written to disk).");
  }
  return path;
}

// =============================================================================
// [SECTION] Evaluation
// =============================================================================

EvaluateResult TrafficCapture::evaluate(const std::string& expression, std::chrono::nanoseconds timeout) {
  auto no_answer = [](std::string text) { return tl::unexpected(TransportError{std::move(text), true}); };
  if (!active_.load()) return no_answer("capture is not active");
  const auto run = current_run();
  if (!run || !run->connection->is_open()) return no_answer("could not send the command");

  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
  if (wait < std::chrono::milliseconds(1)) wait = std::chrono::milliseconds(1);
  {
    // A renewal goes out before this evaluation, or waits until it ends.
    std::lock_guard lock(run->network_mutex);
    renew_network_locked(*run);
    ++run->evaluations_in_flight;
  }
  auto reply = run->connection->call(
      "Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, wait);
  {
    std::lock_guard lock(run->network_mutex);
    --run->evaluations_in_flight;
  }
  if (!reply) {
    const std::string& error = reply.error();
    if (error == "connection closed") return no_answer("the connection to the game tab was lost");
    if (error.ends_with(" timed out")) {
      return no_answer(fmt::format("no response in {:.0f}s", std::chrono::duration<double>(timeout).count()));
    }
    return tl::unexpected(TransportError{error, false});
  }
  if (const auto details = reply->find("exceptionDetails"); details != reply->end()) {
    const auto text = details->find("text");
    return tl::unexpected(TransportError{
        text != details->end() && text->is_string() ? text->get<std::string>()
                                                    : details->dump(-1, ' ', false, json::error_handler_t::replace),
        false});
  }
  const auto result = reply->find("result");
  if (result == reply->end() || !result->is_object()) return json(nullptr);
  const auto value = result->find("value");
  return value == result->end() ? json(nullptr) : *value;
}

// =============================================================================
// [SECTION] Event worker
// =============================================================================

void TrafficCapture::event_loop(std::shared_ptr<Run> run) {
  while (true) {
    auto event = run->events->receive_for(kEventPoll);
    if (!event) {
      if (run->events->closed()) return;
      renew_network_if_due(*run);
      continue;
    }
    if (event->closed) return close_log_of(run);
    handle_event(*run, *event);
    if (run->events->size() == 0) renew_network_if_due(*run);
  }
}

void TrafficCapture::close_log_of(const std::shared_ptr<Run>& run) {
  // The tab's connection ended by itself: its recording ends with it, unless
  // the capture was stopped or started again meanwhile.
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (current_run() == run) (void)log_.end();
}

void TrafficCapture::handle_event(Run& run, const Event& event) {
  const std::string& method = event.method;
  const json& params = event.params;
  if (method == "Runtime.bindingCalled") {
    if (text_member(params, "name") == "__qvCap") on_binding(run, event);
  } else if (method == "Network.requestWillBeSent") {
    if (event.session.empty()) {
      std::lock_guard lock(run.network_mutex);
      ++run.requests_seen;
    }
    on_request(run, event);
  } else if (method == "Target.attachedToTarget") {
    const auto type = nested_text(params, "targetInfo", "type");
    const auto session = params.find("sessionId");
    if ((type == "page" || type == "iframe") && session != params.end() && session->is_string()) {
      setup_session(run, session->get<std::string>());
    }
  } else if (method == "Runtime.executionContextCreated") {
    const auto context_it = params.find("context");
    if (context_it == params.end() || !context_it->is_object()) return;
    const json& context = *context_it;
    const auto id = context.find("id");
    if (id == context.end() || !id->is_number_integer()) return;
    run.context_origins[{event.session, id->get<std::int64_t>()}] = text_member(context, "origin");
    const auto aux = context.find("auxData");
    if (aux != context.end() && aux->is_object() && aux->contains("isDefault") && (*aux)["isDefault"] == false) {
      return;  // isolated worlds get no hook
    }
    (void)run.session(event.session).send("Runtime.evaluate", {{"expression", script_}, {"contextId", *id}});
  } else if (method == "Runtime.executionContextDestroyed") {
    const auto id = params.find("executionContextId");
    if (id != params.end() && id->is_number_integer()) run.context_origins.erase({event.session, id->get<std::int64_t>()});
  } else if (method == "Page.javascriptDialogOpening") {
    on_dialog(run, event);
  } else if (method == "Inspector.targetCrashed") {
    set_page_problem("the game tab froze (the page process crashed)");
  }
}

void TrafficCapture::on_binding(Run& run, const Event& event) {
  const json& params = event.params;
  const auto context = params.find("executionContextId");
  if (context == params.end() || !context->is_number_integer()) return;
  const ReportSource source{event.session, context->get<std::int64_t>()};
  // Only documents of the game's own origin may report: a frame of another
  // site in the tab could otherwise plant requests in the index.
  const auto origin = run.context_origins.find({source.session, source.context});
  if (origin == run.context_origins.end() || !origin_allowed(origin->second)) return;

  auto report_parts = run.assembler.add(source, text_member(params, "payload"));
  if (!report_parts) return;
  const json& meta = report_parts->meta;
  const auto kind_it = meta.find("t");
  const std::string kind = kind_it != meta.end() && kind_it->is_string() ? kind_it->get<std::string>() : "RESP";

  if (kind == "BRIDGE") {
    const std::string bridge = text_member(meta, "bridge");
    BridgeCall call = parse_bridge(bridge);
    log_.write_bridge(call.method, call.params, bridge);
    if (bridge_handler_) bridge_handler_(call.method, call.params);
    return;
  }
  auto body = detail::base64_decode(report_parts->b64);
  if (!body) return;
  TrafficRecord record;
  record.kind = kind;
  record.body = *body;
  record.url = text_member(meta, "url");
  record.method = text_member(meta, "method");
  record.transport = text_member(meta, "transport");
  if (record.transport.empty()) record.transport = "hook";
  if (const auto ts = meta.find("ts"); ts != meta.end()) record.client_ts = *ts;
  record.b64 = std::move(report_parts->b64);
  log_.write_record(record, true, true);
}

void TrafficCapture::on_request(Run& run, const Event& event) {
  const auto request_it = event.params.find("request");
  if (request_it == event.params.end() || !request_it->is_object()) return;
  const json& request = *request_it;
  const auto has_post_data = request.find("hasPostData");
  const std::string url = text_member(request, "url");
  if (has_post_data == request.end() || *has_post_data != true || !log_.matcher().is_game_url(url)) return;
  const auto method_it = request.find("method");
  const std::string method = method_it != request.end() && method_it->is_string() ? method_it->get<std::string>() : "POST";
  // The body usually comes with the event; asking the browser for it costs
  // a round trip through the page for every request the page sends.
  auto bytes = inline_post_data(request);
  if (bytes && bytes->empty()) return;
  if (!bytes) {
    const json request_id = event.params.contains("requestId") ? event.params["requestId"] : json(nullptr);
    auto reply = run.session(event.session)
                     .call("Network.getRequestPostData", {{"requestId", request_id}}, timings_.follow_up_timeout);
    if (!reply) return;
    const std::string post_data = text_member(*reply, "postData");
    if (post_data.empty()) return;
    std::optional<bool> base64_encoded;
    if (const auto flag = reply->find("base64Encoded"); flag != reply->end() && flag->is_boolean()) {
      base64_encoded = flag->get<bool>();
    }
    bytes = post_data_bytes(post_data, base64_encoded);
    if (!bytes) return;
  }
  TrafficRecord record;
  record.kind = "REQ";
  record.body = *bytes;
  record.url = url;
  record.method = method;
  record.transport = "cdp";
  log_.write_record(record, true, true);
}

void TrafficCapture::on_dialog(Run&, const Event& event) {
  // The dialog itself was accepted by the reader's handler.
  const std::string message = text_member(event.params, "message");
  const std::string short_text = dialog_short_text(message);
  if (is_crash_alert(text_member(event.params, "type"), message)) {
    set_page_problem(fmt::format("the game crashed: {}", short_text));
  } else {
    report("warning", fmt::format("Page dialog closed automatically: {}", short_text));
  }
}

}  // namespace qv::game
