// The DevTools WebSocket over Boost.Beast. This is the only source file that
// includes Beast: its headers cost most of a minute of compile time per file.
//
// [SECTION] Impl: state and its owners
// [SECTION] Opening
// [SECTION] Reader and writer (reader thread)
// [SECTION] Calls and events (any thread)
// [SECTION] DevToolsConnection and DevToolsSession

#include "qv/game/devtools_connection.hpp"

#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "qv/base/channel.hpp"
#include "qv/base/thread.hpp"
#include "qv/platform/listener.hpp"

namespace qv::game {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

// =============================================================================
// [SECTION] Impl: state and its owners
// =============================================================================

class DevToolsConnection::Impl {
 public:
  using Reply = OneShot<CallResult>;
  using SteadyTime = std::chrono::steady_clock::time_point;

  struct Pending {
    std::shared_ptr<Reply> slot;
    std::string method;
  };

  // One message on its way out; id 0 when nobody waits for its reply.
  // `written`, when given, receives the steady time at which the message
  // was out (0 until then).
  struct Outgoing {
    std::uint64_t id = 0;
    std::string text;
    std::shared_ptr<std::atomic<SteadyTime::rep>> written;
  };

  struct Handler {
    std::uint64_t id = 0;
    std::string session;
    std::string method;  // empty: every event of the session
    EventHandler fn;
    bool removed = false;  // Guarded by handlers_mutex_.
  };

  explicit Impl(ConnectOptions options)
      : options_(std::move(options)),
        ids_(options_.ids ? options_.ids : std::make_shared<std::atomic<std::uint64_t>>(0)),
        work_(net::make_work_guard(ioc_)),
        resolver_(ioc_),
        ws_(ioc_),
        write_timer_(ioc_) {
    known_sessions_.insert("");
  }

  ~Impl() {
    stop_thread();
  }

  // The thread keeps the Impl alive until its loop ends, so that a
  // connection dropped from one of its own handlers is freed afterwards.
  static void start_thread(std::shared_ptr<Impl> self) {
    auto* impl = self.get();
    impl->thread_ = start_scoped_thread("devtools-reader", [self]() mutable {
      self->ioc_.run();
      self.reset();
    });
    impl->io_thread_id_ = impl->thread_.get_id();
  }

  // Ends the reader thread. On the reader thread itself it can only stop
  // the loop; the thread then ends when the current handler returns.
  void stop_thread() {
    ioc_.stop();
    if (!thread_.joinable()) return;
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

  bool on_reader_thread() const { return std::this_thread::get_id() == io_thread_id_; }

  Result<void> open(const std::string& address);
  // Why the connected peer may not be used (another user's, or one whose
  // owner cannot be told); nothing when it is the user's own. Reader thread.
  std::optional<std::string> foreign_peer();
  void start_read();
  void on_message(std::string_view text);
  void queue_write(Outgoing message);
  void write_next();
  void fail_write(const std::string& reason);
  void end_connection(const std::string& reason);
  void close_from_reader(std::shared_ptr<OneShot<bool>> done = nullptr);
  void start_close();
  void drop_unsent();

  std::string command_text(std::uint64_t id, const std::string& session, std::string_view method,
                           json params) const;
  CallResult call(const std::string& session, std::string_view method, json params,
                  std::chrono::milliseconds timeout);
  bool send(const std::string& session, std::string_view method, json params);
  SteadyTime last_heard() const { return SteadyTime(SteadyTime::duration(last_heard_.load())); }
  std::uint64_t add_handler(const std::string& session, std::string method, EventHandler fn);
  void remove_handler(std::uint64_t id);
  void add_close_handler(CloseHandler fn);
  void add_session(const std::string& session);
  void forget_session(const std::string& session);
  void dispatch_event(const std::string& session, const std::string& method, const json& params);
  void shutdown();

  // Constant after construction.
  const ConnectOptions options_;
  const IdCounter ids_;
  std::string address_;

  // The loop and its one thread; ioc_ is thread-safe for post().
  net::io_context ioc_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::jthread thread_;
  std::thread::id io_thread_id_;

  // False once the socket ended; read by any thread, written by the reader.
  std::atomic<bool> open_{false};
  // When the last message of any kind arrived (steady clock ticks); written
  // by the reader, read by waiting calls.
  std::atomic<SteadyTime::rep> last_heard_{0};

  // Reader thread only.
  tcp::resolver resolver_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer read_buffer_;
  std::deque<Outgoing> write_queue_;
  bool writing_ = false;
  net::steady_timer write_timer_;
  std::uint64_t write_count_ = 0;  // tells the timer which write it bounds
  bool failed_ = false;
  bool closing_ = false;
  std::vector<std::shared_ptr<OneShot<bool>>> close_waiters_;
  std::unordered_map<std::uint64_t, Pending> pending_;

  // Guarded by handlers_mutex_, which is also held while handlers run so
  // that off() can promise a removed handler is no longer running. It is
  // recursive because a handler may remove itself or add another.
  std::recursive_mutex handlers_mutex_;
  std::vector<std::shared_ptr<Handler>> handlers_;
  std::unordered_set<std::string> known_sessions_;
  std::vector<CloseHandler> close_handlers_;
  std::optional<std::string> closed_reason_;
  std::uint64_t next_handler_id_ = 0;
};

// =============================================================================
// [SECTION] Opening
// =============================================================================

namespace {

struct WsAddress {
  std::string host;
  std::string port;
  std::string target;  // path and query, at least "/"
};

std::optional<WsAddress> parse_ws_address(const std::string& address) {
  constexpr std::string_view scheme = "ws://";
  if (address.rfind(scheme, 0) != 0) return std::nullopt;
  const std::string rest = address.substr(scheme.size());
  const auto slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  WsAddress out;
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.empty()) return std::nullopt;
  if (authority.front() == '[') {  // [::1]:9222
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') out.port = authority.substr(close + 2);
  } else {
    const auto colon = authority.rfind(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) out.port = authority.substr(colon + 1);
  }
  if (out.port.empty()) out.port = "80";
  if (out.host.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> DevToolsConnection::Impl::foreign_peer() {
  const auto own = platform::connection_peer_is_own_user(beast::get_lowest_layer(ws_).socket().native_handle());
  if (!own) return fmt::format("the owner of the DevTools socket at {} cannot be told ({})", address_, own.error());
  if (!*own) return fmt::format("the DevTools socket at {} belongs to a program of another user", address_);
  return std::nullopt;
}

Result<void> DevToolsConnection::Impl::open(const std::string& address) {
  address_ = address;
  const auto parsed = parse_ws_address(address);
  if (!parsed) return qv::fail(fmt::format("invalid CDP address: {}", address));

  auto done = OneShot<Result<void>>::create();
  const std::string host_header = parsed->host.find(':') != std::string::npos
                                      ? fmt::format("[{}]:{}", parsed->host, parsed->port)
                                      : fmt::format("{}:{}", parsed->host, parsed->port);
  net::post(ioc_, [this, done, parsed = *parsed, host_header] {
    resolver_.async_resolve(
        parsed.host, parsed.port,
        [this, done, parsed, host_header](beast::error_code ec, tcp::resolver::results_type results) {
          if (ec) return void(done->set(qv::fail(ec.message())));
          if (results.empty()) return void(done->set(qv::fail(fmt::format("invalid CDP address: {}", address_))));
          auto& stream = beast::get_lowest_layer(ws_);
          stream.expires_after(options_.connect_timeout);
          // Only the first address is tried, as with any one DevTools port.
          stream.async_connect(*results.begin(), [this, done, parsed, host_header](beast::error_code ec) {
            if (ec) return void(done->set(qv::fail(ec.message())));
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
            ws_.auto_fragment(false);  // the browser does not reassemble fragments
            ws_.read_message_max(options_.read_message_max);
            ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
              request.set(beast::http::field::user_agent, "qv-mustergate");
            }));
            ws_.async_handshake(host_header, parsed.target, [this, done](beast::error_code ec) {
              if (ec) return void(done->set(qv::fail(ec.message())));
              // Nothing goes out before the far end of this very connection
              // is known to be the user's own: a port can change hands
              // between any earlier check and this connection.
              if (auto refusal = foreign_peer()) {
                beast::error_code ignored;
                beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
                beast::get_lowest_layer(ws_).close();
                return void(done->set(qv::fail(std::move(*refusal))));
              }
              beast::get_lowest_layer(ws_).expires_never();
              websocket::stream_base::timeout timeouts;
              timeouts.handshake_timeout = std::chrono::seconds(1);  // bounds our close handshake
              timeouts.idle_timeout = websocket::stream_base::none();
              timeouts.keep_alive_pings = false;
              ws_.set_option(timeouts);
              ws_.text(true);
              open_ = true;
              start_read();
              done->set({});
            });
          });
        });
  });

  // The stream's own timer bounds connect and handshake; the margin covers
  // a resolver that never answers.
  auto result = done->wait_for(options_.connect_timeout + std::chrono::milliseconds(500));
  if (!result) return qv::fail(fmt::format("connecting to {} timed out", address));
  return *result;
}

// =============================================================================
// [SECTION] Reader and writer (reader thread)
// =============================================================================

void DevToolsConnection::Impl::start_read() {
  ws_.async_read(read_buffer_, [this](beast::error_code ec, std::size_t) {
    if (ec) return end_connection(ec.message());
    last_heard_ = std::chrono::steady_clock::now().time_since_epoch().count();
    if (ws_.got_text()) {
      const auto data = read_buffer_.cdata();
      on_message(std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    read_buffer_.consume(read_buffer_.size());
    if (open_) start_read();
  });
}

void DevToolsConnection::Impl::on_message(std::string_view text) {
  auto message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return;

  std::string session;
  if (const auto it = message.find("sessionId"); it != message.end() && it->is_string()) {
    session = it->get<std::string>();
  }

  if (const auto it = message.find("id"); it != message.end()) {
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) return;
    const auto pending = pending_.find(it->get<std::uint64_t>());
    if (pending == pending_.end()) return;  // timed out already, or not ours
    auto slot = std::move(pending->second.slot);
    const std::string method = std::move(pending->second.method);
    pending_.erase(pending);
    if (const auto error = message.find("error"); error != message.end()) {
      const auto msg = error->is_object() ? error->find("message") : error->end();
      const std::string text = (error->is_object() && msg != error->end() && msg->is_string())
                                   ? msg->get<std::string>()
                                   : error->dump(-1, ' ', false, json::error_handler_t::replace);
      slot->set(tl::unexpected(CallError{CallFailure::refused, fmt::format("{}: {}", method, text)}));
      return;
    }
    auto result = message.find("result");
    slot->set(result != message.end() ? std::move(*result) : json::object());
    return;
  }

  const auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return;
  const auto params = message.find("params");
  static const json empty = json::object();
  dispatch_event(session, method->get<std::string>(), params != message.end() ? *params : empty);
}

void DevToolsConnection::Impl::queue_write(Outgoing message) {
  write_queue_.push_back(std::move(message));
  if (!writing_) write_next();
}

void DevToolsConnection::Impl::write_next() {
  if (closing_ && !failed_) {
    writing_ = false;
    return start_close();
  }
  if (write_queue_.empty() || !open_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  const std::uint64_t this_write = ++write_count_;
  if (options_.write_timeout) {
    write_timer_.expires_after(*options_.write_timeout);
    write_timer_.async_wait([this, this_write](beast::error_code ec) {
      if (ec || !writing_ || this_write != write_count_ || failed_) return;
      fail_write(fmt::format("no write for {}s", std::chrono::duration<double>(*options_.write_timeout).count()));
    });
  }
  ws_.async_write(net::buffer(write_queue_.front().text), [this](beast::error_code ec, std::size_t) {
    write_timer_.cancel();
    if (ec) {
      fail_write(ec.message());
      if (!write_queue_.empty()) write_queue_.pop_front();
      writing_ = false;
      return;
    }
    if (!write_queue_.empty()) {
      if (const auto& written = write_queue_.front().written) {
        written->store(std::chrono::steady_clock::now().time_since_epoch().count());
      }
      write_queue_.pop_front();
    }
    write_next();
  });
}

// The message being written did not go out: its caller learns that it was
// never sent, then the connection ends.
void DevToolsConnection::Impl::fail_write(const std::string& reason) {
  if (failed_) return;
  if (!write_queue_.empty()) {
    if (const auto pending = pending_.find(write_queue_.front().id); pending != pending_.end()) {
      pending->second.slot->set(tl::unexpected(CallError{CallFailure::send_failed, reason}));
      pending_.erase(pending);
    }
  }
  end_connection(reason);
}

// The end of the socket, whatever caused it: every pending call gets its
// error now, and the close handlers run once.
void DevToolsConnection::Impl::end_connection(const std::string& reason) {
  if (failed_) return;
  failed_ = true;
  open_ = false;
  for (auto& [id, pending] : pending_) pending.slot->set(tl::unexpected(CallError{CallFailure::lost, reason}));
  pending_.clear();
  drop_unsent();
  write_timer_.cancel();
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
  beast::get_lowest_layer(ws_).close();
  for (auto& waiter : close_waiters_) waiter->set(true);
  close_waiters_.clear();

  std::vector<CloseHandler> handlers;
  {
    std::lock_guard lock(handlers_mutex_);
    closed_reason_ = reason;
    handlers.swap(close_handlers_);
  }
  for (auto& handler : handlers) {
    guard_thread_body("devtools-reader", [&] { handler(reason); });
  }
}

// Our own close: pending calls end at once, then the close frame goes out
// once the frame being written is done (bounded by the stream's one-second
// close time-out). `done` is set when the socket has ended.
void DevToolsConnection::Impl::close_from_reader(std::shared_ptr<OneShot<bool>> done) {
  if (failed_) {
    if (done) done->set(true);
    return;
  }
  if (done) close_waiters_.push_back(std::move(done));
  if (closing_) return;
  closing_ = true;
  open_ = false;
  for (auto& [id, pending] : pending_) {
    pending.slot->set(tl::unexpected(CallError{CallFailure::lost, "connection closed"}));
  }
  pending_.clear();
  drop_unsent();
  if (!writing_) start_close();
}

// Forgets the messages not yet on their way; the one being written stays
// until its write ends, as the write still reads it.
void DevToolsConnection::Impl::drop_unsent() {
  if (writing_ && !write_queue_.empty()) {
    write_queue_.erase(write_queue_.begin() + 1, write_queue_.end());
  } else {
    write_queue_.clear();
  }
}

void DevToolsConnection::Impl::start_close() {
  ws_.async_close(websocket::close_code::normal,
                  [this](beast::error_code) { end_connection("connection closed"); });
}

// =============================================================================
// [SECTION] Calls and events (any thread)
// =============================================================================

std::string DevToolsConnection::Impl::command_text(std::uint64_t id, const std::string& session,
                                                   std::string_view method, json params) const {
  if (params.is_null()) params = json::object();
  std::string text = fmt::format(R"({{"id":{},"method":{},"params":{})", id,
                                 json(method).dump(-1, ' ', false, json::error_handler_t::replace),
                                 params.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!session.empty()) text += fmt::format(R"(,"sessionId":{})", json(session).dump());
  text += '}';
  return text;
}

CallResult DevToolsConnection::Impl::call(const std::string& session, std::string_view method, json params,
                                          std::chrono::milliseconds timeout) {
  const std::uint64_t id = ++*ids_;
  if (on_reader_thread()) {
    return tl::unexpected(CallError{CallFailure::send_failed, fmt::format("{} called from an event handler", method)});
  }
  if (!open_) return tl::unexpected(CallError{CallFailure::lost, "connection closed"});
  std::string text = command_text(id, session, method, std::move(params));

  auto slot = Reply::create();
  auto written = std::make_shared<std::atomic<SteadyTime::rep>>(0);
  net::post(ioc_, [this, id, slot, written, method = std::string(method), text = std::move(text)]() mutable {
    if (!open_) return void(slot->set(tl::unexpected(CallError{CallFailure::lost, "connection closed"})));
    pending_.emplace(id, Pending{slot, std::move(method)});
    queue_write(Outgoing{id, std::move(text), written});
  });

  // Without a read time-out the wait is the call's own; with one, a peer
  // that sends nothing at all for that long after the command went out is
  // taken for gone (a write still under way is bounded by the write
  // time-out instead).
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + timeout;
  auto silent_since = [&]() -> std::optional<SteadyTime> {
    const auto out = written->load();
    if (out == 0) return std::nullopt;
    return std::max(SteadyTime(SteadyTime::duration(out)), last_heard());
  };
  for (;;) {
    auto until = deadline;
    const auto since = silent_since();
    if (options_.read_timeout && since) until = std::min(until, *since + *options_.read_timeout);
    // Wake now and then while the write is under way, to start the read
    // time-out once it is out.
    if (options_.read_timeout && !since) until = std::min(until, clock::now() + *options_.read_timeout / 4);
    if (auto reply = slot->wait_for(std::max(until - clock::now(), clock::duration::zero()))) return std::move(*reply);
    const auto now = clock::now();
    if (now >= deadline) break;
    const auto quiet_since = silent_since();
    if (options_.read_timeout && quiet_since && now >= *quiet_since + *options_.read_timeout) {
      const std::string reason = fmt::format(
          "no message from the browser in {}s", std::chrono::duration<double>(*options_.read_timeout).count());
      net::post(ioc_, [this, id, reason] {
        pending_.erase(id);
        end_connection(reason);
      });
      return tl::unexpected(CallError{CallFailure::lost, reason});
    }
  }
  if (auto reply = slot->wait_for(clock::duration::zero())) return std::move(*reply);
  net::post(ioc_, [this, id] { pending_.erase(id); });
  return tl::unexpected(CallError{CallFailure::timed_out, fmt::format("{} timed out", method)});
}

bool DevToolsConnection::Impl::send(const std::string& session, std::string_view method, json params) {
  if (!open_) return false;
  std::string text = command_text(++*ids_, session, method, std::move(params));
  net::post(ioc_, [this, text = std::move(text)]() mutable {
    if (open_) queue_write(Outgoing{0, std::move(text), nullptr});
  });
  return true;
}

std::uint64_t DevToolsConnection::Impl::add_handler(const std::string& session, std::string method, EventHandler fn) {
  std::lock_guard lock(handlers_mutex_);
  auto handler = std::make_shared<Handler>();
  handler->id = ++next_handler_id_;
  handler->session = session;
  handler->method = std::move(method);
  handler->fn = std::move(fn);
  handlers_.push_back(handler);
  return handler->id;
}

void DevToolsConnection::Impl::remove_handler(std::uint64_t id) {
  std::lock_guard lock(handlers_mutex_);
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if ((*it)->id == id) {
      (*it)->removed = true;
      handlers_.erase(it);
      return;
    }
  }
}

void DevToolsConnection::Impl::add_close_handler(CloseHandler fn) {
  std::optional<std::string> reason;
  {
    std::lock_guard lock(handlers_mutex_);
    if (!closed_reason_) {
      close_handlers_.push_back(std::move(fn));
      return;
    }
    reason = closed_reason_;
  }
  fn(*reason);
}

void DevToolsConnection::Impl::add_session(const std::string& session) {
  std::lock_guard lock(handlers_mutex_);
  known_sessions_.insert(session);
}

void DevToolsConnection::Impl::forget_session(const std::string& session) {
  if (session.empty()) return;
  std::lock_guard lock(handlers_mutex_);
  known_sessions_.erase(session);
  for (auto& handler : handlers_) {
    if (handler->session == session) handler->removed = true;
  }
  std::erase_if(handlers_, [&](const auto& handler) { return handler->session == session; });
}

void DevToolsConnection::Impl::dispatch_event(const std::string& session, const std::string& method,
                                              const json& params) {
  std::lock_guard lock(handlers_mutex_);
  // A page we closed or detached may still send events: dropped.
  if (!known_sessions_.contains(session)) return;
  const auto snapshot = handlers_;
  for (const auto& handler : snapshot) {
    if (handler->removed || handler->session != session) continue;
    if (!handler->method.empty() && handler->method != method) continue;
    guard_thread_body("devtools-reader", [&] { handler->fn(method, params); });
  }
  if (session.empty() && method == "Target.detachedFromTarget") {
    if (const auto id = params.find("sessionId"); id != params.end() && id->is_string()) {
      forget_session(id->get<std::string>());
    }
  }
}

// Closes from any thread but the reader's and waits (bounded) for the end.
void DevToolsConnection::Impl::shutdown() {
  auto done = OneShot<bool>::create();
  net::post(ioc_, [this, done] { close_from_reader(done); });
  done->wait_for(std::chrono::milliseconds(1500));
}

// =============================================================================
// [SECTION] DevToolsConnection and DevToolsSession
// =============================================================================

Result<std::shared_ptr<DevToolsConnection>> DevToolsConnection::open(const std::string& address,
                                                                     ConnectOptions options) {
  auto impl = std::make_shared<Impl>(std::move(options));
  Impl::start_thread(impl);
  if (auto opened = impl->open(address); !opened) {
    impl->stop_thread();
    return qv::fail(opened.error());
  }
  return std::shared_ptr<DevToolsConnection>(new DevToolsConnection(std::move(impl)));
}

DevToolsConnection::DevToolsConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevToolsConnection::~DevToolsConnection() {
  if (impl_->on_reader_thread()) {
    // Dropped from one of our own handlers: the loop stops once the handler
    // returns, and the reader thread frees the Impl after it.
    impl_->close_from_reader();
    impl_->ioc_.stop();
    return;
  }
  impl_->shutdown();
  impl_->stop_thread();
}

DevToolsSession DevToolsConnection::root() { return DevToolsSession(shared_from_this(), ""); }

DevToolsSession DevToolsConnection::session(std::string session_id) {
  impl_->add_session(session_id);
  return DevToolsSession(shared_from_this(), std::move(session_id));
}

void DevToolsConnection::forget_session(const std::string& session_id) { impl_->forget_session(session_id); }

namespace {

// The text form of a failed call: lost connections read "connection closed".
Result<json> as_text_result(CallResult result) {
  if (result) return std::move(*result);
  if (result.error().kind == CallFailure::lost) return qv::fail("connection closed");
  return qv::fail(std::move(result.error().message));
}

}  // namespace

Result<json> DevToolsConnection::call(std::string_view method, json params, std::chrono::milliseconds timeout) {
  return as_text_result(impl_->call("", method, std::move(params), timeout));
}

CallResult DevToolsConnection::call_checked(std::string_view method, json params, std::chrono::milliseconds timeout) {
  return impl_->call("", method, std::move(params), timeout);
}

bool DevToolsConnection::send(std::string_view method, json params) { return impl_->send("", method, std::move(params)); }

std::uint64_t DevToolsConnection::on_event(std::string method, EventHandler handler) {
  return impl_->add_handler("", std::move(method), std::move(handler));
}

void DevToolsConnection::off(std::uint64_t handler_id) { impl_->remove_handler(handler_id); }

void DevToolsConnection::on_close(CloseHandler handler) { impl_->add_close_handler(std::move(handler)); }

void DevToolsConnection::close() {
  if (impl_->on_reader_thread()) return impl_->close_from_reader();
  impl_->shutdown();
}

bool DevToolsConnection::is_open() const { return impl_->open_; }

std::uint64_t DevToolsConnection::last_id() const { return impl_->ids_->load(); }

CallResult DevToolsConnection::call_on(const std::string& session_id, std::string_view method, json params,
                                       std::chrono::milliseconds timeout) {
  return impl_->call(session_id, method, std::move(params), timeout);
}

bool DevToolsConnection::send_on(const std::string& session_id, std::string_view method, json params) {
  return impl_->send(session_id, method, std::move(params));
}

std::uint64_t DevToolsConnection::on_event_of(const std::string& session_id, std::string method,
                                              EventHandler handler) {
  return impl_->add_handler(session_id, std::move(method), std::move(handler));
}

Result<json> DevToolsSession::call(std::string_view method, json params, std::chrono::milliseconds timeout) const {
  return as_text_result(connection_->call_on(session_id_, method, std::move(params), timeout));
}

CallResult DevToolsSession::call_checked(std::string_view method, json params, std::chrono::milliseconds timeout) const {
  return connection_->call_on(session_id_, method, std::move(params), timeout);
}

bool DevToolsSession::send(std::string_view method, json params) const {
  return connection_->send_on(session_id_, method, std::move(params));
}

std::uint64_t DevToolsSession::on_event(std::string method, EventHandler handler) const {
  return connection_->on_event_of(session_id_, std::move(method), std::move(handler));
}

}  // namespace qv::game
