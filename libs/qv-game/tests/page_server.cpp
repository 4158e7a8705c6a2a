#include "page_server.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

namespace qv::game::testing {

namespace net = boost::asio;
using tcp = net::ip::tcp;

struct PageServer::Network {
  net::io_context io;
  tcp::acceptor acceptor{io};
};

// One client: its request head read, the page written, the socket closed.
class PageServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(PageServer& server, tcp::socket socket) : server_(server), socket_(std::move(socket)) {}

  void start() {
    net::async_read_until(socket_, buffer_, "\r\n\r\n",
                          [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                            if (!ec) self->respond();
                          });
  }

 private:
  void respond() {
    const auto head = buffer_.data();
    reply_ = server_.reply(std::string(net::buffers_begin(head), net::buffers_end(head)));
    net::async_write(socket_, net::buffer(reply_), [self = shared_from_this()](boost::system::error_code, std::size_t) {
      boost::system::error_code ignored;
      self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
      self->socket_.close(ignored);
    });
  }

  PageServer& server_;
  tcp::socket socket_;
  // The head is at most 64 KiB; a longer one ends the connection.
  net::streambuf buffer_{65536};
  std::string reply_;
};

PageServer::PageServer(std::map<std::string, std::string> pages)
    : pages_(std::move(pages)), network_(std::make_unique<Network>()) {
  const tcp::endpoint loopback(net::ip::address_v4::loopback(), 0);
  network_->acceptor.open(loopback.protocol());
  network_->acceptor.bind(loopback);
  network_->acceptor.listen(16);
  port_ = network_->acceptor.local_endpoint().port();
  accept_next();
  thread_ = std::thread([this] { network_->io.run(); });
}

PageServer::~PageServer() {
  // Stopping the context drops the pending operations and with them every
  // connection still open (a preconnected socket that never sent a request).
  network_->io.stop();
  thread_.join();
}

std::string PageServer::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

std::vector<std::string> PageServer::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void PageServer::accept_next() {
  network_->acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (!ec) std::make_shared<Connection>(*this, std::move(socket))->start();
    if (ec != net::error::operation_aborted) accept_next();
  });
}

std::string PageServer::reply(const std::string& request) {
  // "GET /path?query HTTP/1.1"
  std::string path;
  if (request.rfind("GET ", 0) == 0) {
    const auto end = request.find(' ', 4);
    path = request.substr(4, end == std::string::npos ? std::string::npos : end - 4);
    {
      std::lock_guard lock(mutex_);
      requested_.push_back(path);
    }
    path = path.substr(0, path.find('?'));
  }
  const auto page = pages_.find(path);
  const std::string body = page != pages_.end() ? page->second : "not found";
  return fmt::format("HTTP/1.0 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
                     "Connection: close\r\n\r\n{}",
                     page != pages_.end() ? "200 OK" : "404 Not Found",
                     page != pages_.end() ? "text/html; charset=utf-8" : "text/plain", body.size(), body);
}

}  // namespace qv::game::testing
