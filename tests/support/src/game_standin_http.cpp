// Beast and Asio SSL behind TlsHttpServer: the only file of the stand-in
// that includes them (their headers are slow to compile).
#include "game_standin_http.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

#include "qv/base/thread.hpp"

namespace qv::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace ssl = boost::asio::ssl;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

// Bodies above this are refused; the game's requests are a few kilobytes.
constexpr std::size_t kBodyLimit = 16 * 1024 * 1024;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string host_without_port(std::string host) {
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    return lower(host.substr(0, close == std::string::npos ? host.size() : close + 1));
  }
  auto colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  return lower(host);
}

HttpRequest plain_request(const http::request<http::string_body>& request) {
  HttpRequest plain;
  plain.method = std::string(request.method_string());
  plain.target = std::string(request.target());
  for (const auto& field : request) {
    plain.headers[lower(std::string(field.name_string()))] = std::string(field.value());
  }
  plain.host = host_without_port(plain.headers["host"]);
  plain.body = request.body();
  return plain;
}

// One accepted WebSocket: reads text messages until either side closes;
// writes one at a time from a queue.
class WsSession : public WsConnection, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(ssl::stream<tcp::socket> stream, const WsHandlers& handlers)
      : ws_(std::move(stream)), handlers_(handlers) {}

  void accept(http::request<http::string_body> request) {
    auto plain = std::make_shared<HttpRequest>(plain_request(request));
    ws_.async_accept(request, [self = shared_from_this(), plain](beast::error_code ec) {
      if (ec) return;
      self->open_ = true;
      self->handlers_.on_open(self, *plain);
      self->read();
    });
  }

  void send(std::string text) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      if (!self->open_) return;
      self->queue_.push_back(std::move(text));
      if (self->queue_.size() == 1) self->write_next();
    });
  }

  void close() override {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      if (!self->open_) return;
      self->open_ = false;
      self->ws_.async_close(websocket::close_code::going_away, [self](beast::error_code) { self->closed(); });
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->open_ = false;
        self->closed();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->handlers_.on_text) self->handlers_.on_text(self, text);
      self->read();
    });
  }

  void write_next() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->queue_.pop_front();
      if (ec) return;
      if (!self->queue_.empty() && self->open_) self->write_next();
    });
  }

  void closed() {
    if (reported_) return;
    reported_ = true;
    if (handlers_.on_close) handlers_.on_close(shared_from_this());
  }

  websocket::stream<ssl::stream<tcp::socket>> ws_;
  const WsHandlers& handlers_;
  beast::flat_buffer buffer_;
  // Touched on the server thread only.
  std::deque<std::string> queue_;
  bool open_ = false;
  bool reported_ = false;
};

// One TLS connection: handshake, then requests one after another, until
// one of them turns it into a WebSocket.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ssl::context& context, const HttpHandler& handler, const WsHandlers& ws)
      : stream_(std::move(socket), context), timer_(stream_.get_executor()), handler_(handler), ws_(ws) {}

  void run() {
    stream_.async_handshake(ssl::stream_base::server,
                            [self = shared_from_this()](beast::error_code ec) {
                              if (!ec) self->read();
                            });
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(kBodyLimit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return;  // closed by the client, or garbage
                       self->serve(self->parser_->release());
                     });
  }

  void serve(http::request<http::string_body> request) {
    if (ws_.on_open && websocket::is_upgrade(request)) {
      std::make_shared<WsSession>(std::move(stream_), ws_)->accept(std::move(request));
      return;
    }
    HttpRequest plain = plain_request(request);
    keep_alive_ = request.keep_alive();
    version_ = request.version();

    HttpDecision decision = handler_(plain);
    if (!decision.response) {
      // Never answered: wait for the client to give up. Reading keeps this
      // session alive and notices the close.
      read();
      return;
    }
    response_ = std::move(*decision.response);
    if (decision.delay.count() > 0) {
      timer_.expires_after(decision.delay);
      timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->write();
      });
    } else {
      write();
    }
  }

  void write() {
    if (response_.cut_after || response_.pause_midway.count() > 0) {
      write_faulty();
      return;
    }
    auto out = std::make_shared<http::response<http::string_body>>();
    out->version(version_);
    out->result(static_cast<unsigned>(response_.status));
    for (const auto& [name, value] : response_.headers) out->insert(name, value);
    out->body() = std::move(response_.body);
    out->keep_alive(keep_alive_);
    out->prepare_payload();
    http::async_write(stream_, *out,
                      [self = shared_from_this(), out](beast::error_code ec, std::size_t) {
                        if (ec) return;
                        if (self->keep_alive_) {
                          self->read();
                        } else {
                          self->stream_.async_shutdown([self](beast::error_code) {});
                        }
                      });
  }

  // The answer written by hand, so the body can stop short or pause.
  void write_faulty() {
    auto head = std::make_shared<std::string>(
        "HTTP/1.1 " + std::to_string(response_.status) + " " +
        std::string(http::obsolete_reason(static_cast<http::status>(response_.status))) + "\r\n");
    for (const auto& [name, value] : response_.headers) *head += name + ": " + value + "\r\n";
    *head += "Content-Length: " + std::to_string(response_.body.size()) + "\r\nConnection: close\r\n\r\n";
    const std::size_t first = response_.cut_after ? std::min(*response_.cut_after, response_.body.size())
                                                  : response_.body.size() / 2;
    *head += response_.body.substr(0, first);
    asio::async_write(stream_, asio::buffer(*head), [self = shared_from_this(), head, first](beast::error_code ec,
                                                                                            std::size_t) {
      if (ec) return;
      if (self->response_.cut_after) {
        // The connection ends here without TLS's closing message. Our
        // sending half goes first and what the client still sends is read
        // to its end, so that the client sees the end of the stream, not
        // a reset (Windows resets a socket closed with unread data).
        beast::error_code ignored;
        beast::get_lowest_layer(self->stream_).shutdown(tcp::socket::shutdown_send, ignored);
        self->drain();
        return;
      }
      self->timer_.expires_after(self->response_.pause_midway);
      self->timer_.async_wait([self, first](beast::error_code ec) {
        if (ec) return;
        auto rest = std::make_shared<std::string>(self->response_.body.substr(first));
        asio::async_write(self->stream_, asio::buffer(*rest), [self, rest](beast::error_code ec, std::size_t) {
          if (!ec) self->stream_.async_shutdown([self](beast::error_code) {});
        });
      });
    });
  }

  // Reads the bare connection until the client closes it, then closes ours.
  void drain() {
    auto buffer = std::make_shared<std::array<char, 4096>>();
    beast::get_lowest_layer(stream_).async_read_some(
        asio::buffer(*buffer), [self = shared_from_this(), buffer](beast::error_code ec, std::size_t) {
          if (!ec) return self->drain();
          beast::error_code ignored;
          beast::get_lowest_layer(self->stream_).close(ignored);
        });
  }

  ssl::stream<tcp::socket> stream_;
  asio::steady_timer timer_;
  const HttpHandler& handler_;
  const WsHandlers& ws_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpResponse response_;
  bool keep_alive_ = true;
  unsigned version_ = 11;
};

}  // namespace

std::string percent_decode(std::string_view text, bool plus_is_space) {
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (plus_is_space && text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) && hex(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::map<std::string, std::string> decode_fields(std::string_view text, bool plus_is_space) {
  std::map<std::string, std::string> fields;
  while (!text.empty()) {
    auto amp = text.find('&');
    auto pair = text.substr(0, amp);
    auto eq = pair.find('=');
    auto name = percent_decode(pair.substr(0, eq), plus_is_space);
    if (!name.empty()) {
      fields[name] = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), plus_is_space);
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return fields;
}

struct TlsHttpServer::Impl {
  Impl(HttpHandler h, WsHandlers w) : handler(std::move(h)), websocket(std::move(w)) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed at stop
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(socket), context, handler, websocket)->run();
      accept();
    });
  }

  // Constant after start.
  // Declared before io so that it outlives the sessions io destroys.
  HttpHandler handler;
  WsHandlers websocket;
  ssl::context context{ssl::context::tls_server};
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::jthread thread;
};

Result<std::unique_ptr<TlsHttpServer>> TlsHttpServer::start(const std::filesystem::path& certificate,
                                                            const std::filesystem::path& key,
                                                            HttpHandler handler, WsHandlers websocket) {
  auto impl = std::make_unique<Impl>(std::move(handler), std::move(websocket));
  beast::error_code ec;
  impl->context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1);
  impl->context.use_certificate_chain_file(certificate.string(), ec);
  if (ec) return fail("stand-in: cannot use certificate " + certificate.string() + ": " + ec.message());
  impl->context.use_private_key_file(key.string(), ssl::context::pem, ec);
  if (ec) return fail("stand-in: cannot use key " + key.string() + ": " + ec.message());

  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("stand-in: cannot listen on 127.0.0.1: " + ec.message());
  impl->port = impl->acceptor.local_endpoint().port();

  impl->accept();
  Impl* raw = impl.get();
  impl->thread = start_scoped_thread("game-standin", [raw] { raw->io.run(); });
  return std::unique_ptr<TlsHttpServer>(new TlsHttpServer(std::move(impl)));
}

TlsHttpServer::TlsHttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsHttpServer::~TlsHttpServer() {
  // Stop the loop, then join; the io_context's destructor then drops every
  // pending handler and with them the sessions and their sockets.
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  beast::error_code ec;
  impl_->acceptor.close(ec);
}

std::uint16_t TlsHttpServer::port() const { return impl_->port; }

}  // namespace qv::testing
