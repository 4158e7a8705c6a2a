#include "page_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qv::game::testing {

PageServer::PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::string PageServer::url(const std::string& path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

std::vector<std::string> PageServer::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

void PageServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // The browser may hold an idle preconnected socket: each connection
    // gets its own thread so one never blocks the next.
    workers_.emplace_back([this, client] { answer(client); });
  }
  for (auto& worker : workers_) worker.join();
}

void PageServer::answer(int client) {
  std::string request;
  char buf[2048];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    // A preconnected socket may wait long for its request; the server's
    // stop ends the wait.
    pollfd r{client, POLLIN, 0};
    const int ready = ::poll(&r, 1, 50);
    if (ready == 0 && !stop_) continue;
    if (ready != 1) break;
    const auto n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
  if (request.find("\r\n\r\n") == std::string::npos) {
    ::close(client);
    return;
  }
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
  const std::string reply =
      fmt::format("HTTP/1.0 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
                  "Connection: close\r\n\r\n{}",
                  page != pages_.end() ? "200 OK" : "404 Not Found",
                  page != pages_.end() ? "text/html; charset=utf-8" : "text/plain", body.size(), body);
  std::size_t sent = 0;
  while (sent < reply.size()) {
    const auto n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(client, SHUT_WR);
  ::close(client);
}

}  // namespace qv::game::testing
