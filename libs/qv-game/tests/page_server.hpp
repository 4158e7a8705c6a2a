// A tiny HTTP/1.0 server on 127.0.0.1 for the browser tests: it serves
// fixed pages from memory on a port of its own. Connections are answered
// asynchronously, so an idle preconnected socket of the browser never
// holds up the next one. Start and stop from the test's thread; it serves
// on its own thread.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::game::testing {

class PageServer {
 public:
  // `pages`: path ("/input.html") to HTML text.
  explicit PageServer(std::map<std::string, std::string> pages);
  ~PageServer();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>"
  std::string url(const std::string& path) const;
  // Every path asked for, with its query, in order; any thread.
  std::vector<std::string> requested() const;

 private:
  struct Network;
  class Connection;
  void accept_next();
  // The reply to `request` (the request line and headers).
  std::string reply(const std::string& request);

  // Constant after construction.
  const std::map<std::string, std::string> pages_;
  std::unique_ptr<Network> network_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
};

}  // namespace qv::game::testing
