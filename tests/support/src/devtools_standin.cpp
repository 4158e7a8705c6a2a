#include "qv/testing/devtools_standin.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "qv/testing/socket_owners.hpp"
#include "socket_io.hpp"

namespace qv::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using nlohmann::json;

struct DevToolsStandin::Impl {
  explicit Impl(DevToolsStandinOptions o) : options(std::move(o)), acceptor(io) {}

  void serve();
  void answer(tcp::socket socket);
  void run_websocket(websocket::stream<tcp::socket>& ws);
  json version() const {
    return {{"Browser", "Standin/1.0"},
            {"Protocol-Version", "1.3"},
            {"webSocketDebuggerUrl", fmt::format("ws://127.0.0.1:{}/devtools/browser/standin", port)}};
  }
  json list() const {
    return json::array({{{"id", "T1"},
                         {"type", "page"},
                         {"title", "Quelvane"},
                         {"url", "https://quelvane.test/en/"},
                         {"webSocketDebuggerUrl", fmt::format("ws://127.0.0.1:{}/devtools/page/T1", port)}}});
  }

  // Constant after start().
  const DevToolsStandinOptions options;
  net::io_context io;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  std::thread thread;

  std::atomic<bool> stop{false};

  // Guarded by mutex.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<json> commands;
  std::set<NativeSocket> open_sockets;
  std::uint64_t drops = 0;
  std::vector<std::thread> workers;  // serving thread only, joined at its end
};

void DevToolsStandin::Impl::serve() {
  while (!stop) {
    if (!readable_within(acceptor.native_handle(), std::chrono::milliseconds(50))) continue;
    beast::error_code ec;
    tcp::socket socket(io);
    acceptor.accept(socket, ec);
    if (ec) continue;
    workers.emplace_back([this, s = std::move(socket)]() mutable { answer(std::move(s)); });
  }
  for (auto& worker : workers) worker.join();
}

void DevToolsStandin::Impl::answer(tcp::socket socket) {
  const NativeSocket fd = socket.native_handle();
  {
    std::lock_guard lock(mutex);
    if (stop) return;
    open_sockets.insert(fd);
  }
  beast::error_code ec;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::read(socket, buffer, request, ec);
  if (!ec) {
    if (websocket::is_upgrade(request) && options.websocket) {
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.accept(request, ec);
      if (!ec) run_websocket(ws);
      std::lock_guard lock(mutex);
      open_sockets.erase(fd);
      return;
    }
    http::response<http::string_body> reply;
    reply.version(request.version());
    reply.set(http::field::content_type, "application/json; charset=UTF-8");
    const std::string target(request.target());
    if (target == "/json/version") {
      reply.result(http::status::ok);
      reply.body() = version().dump();
    } else if (target == "/json/list" || target == "/json") {
      reply.result(http::status::ok);
      reply.body() = list().dump();
    } else {
      reply.result(http::status::not_found);
      reply.body() = "not found";
    }
    reply.keep_alive(false);
    reply.prepare_payload();
    http::write(socket, reply, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }
  std::lock_guard lock(mutex);
  open_sockets.erase(fd);
}

void DevToolsStandin::Impl::run_websocket(websocket::stream<tcp::socket>& ws) {
  beast::error_code ec;
  ws.text(true);
  for (std::size_t read = 0;; ++read) {
    if (options.read_limit && read >= *options.read_limit) {
      // Reads no more: whatever the peer sends piles up in the buffers.
      std::unique_lock lock(mutex);
      const auto seen = drops;
      changed.wait(lock, [&] { return stop.load() || drops != seen; });
      return;
    }
    beast::flat_buffer buffer;
    ws.read(buffer, ec);
    if (ec) return;
    auto command = json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    if (command.is_discarded()) continue;
    {
      std::lock_guard lock(mutex);
      commands.push_back(command);
    }
    changed.notify_all();
    std::optional<json> reply = options.answer ? options.answer(command) : json{{"result", json::object()}};
    if (!reply) continue;
    json message = {{"id", command.value("id", json())}};
    if (command.contains("sessionId")) message["sessionId"] = command["sessionId"];
    for (const auto& [key, value] : reply->items()) message[key] = value;
    ws.write(net::buffer(message.dump(-1, ' ', false, json::error_handler_t::replace)), ec);
    if (ec) return;
  }
}

Result<std::unique_ptr<DevToolsStandin>> DevToolsStandin::start(DevToolsStandinOptions options) {
  // The program checks who holds a DevTools socket; ours must read as ours.
  answer_socket_owners();
  const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), options.port);
  auto impl = std::make_unique<Impl>(std::move(options));
  beast::error_code ec;
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(16, ec);
  if (ec) return fail(fmt::format("devtools stand-in: {}", ec.message()));
  impl->port = impl->acceptor.local_endpoint().port();
  auto* raw = impl.get();
  impl->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<DevToolsStandin>(new DevToolsStandin(std::move(impl)));
}

DevToolsStandin::DevToolsStandin(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevToolsStandin::~DevToolsStandin() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
    for (NativeSocket fd : impl_->open_sockets) end_socket_io(fd);
  }
  impl_->changed.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t DevToolsStandin::port() const { return impl_->port; }

std::vector<json> DevToolsStandin::commands() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->commands;
}

std::vector<std::string> DevToolsStandin::methods() const {
  std::vector<std::string> out;
  for (const auto& command : commands()) out.push_back(command.value("method", std::string()));
  return out;
}

bool DevToolsStandin::wait_for_commands(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->commands.size() >= count; });
}

void DevToolsStandin::drop_connections() {
  {
    std::lock_guard lock(impl_->mutex);
    ++impl_->drops;
    for (NativeSocket fd : impl_->open_sockets) end_socket_io(fd);
  }
  impl_->changed.notify_all();
}

}  // namespace qv::testing
