// A tiny HTTP/1.0 server on 127.0.0.1 for the browser tests: it serves
// fixed pages from memory, each connection on a thread of its own, on a port of its own.
// Start and stop from the test's thread; it serves on its own thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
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
  void serve();
  void answer(int client);

  // Constant after construction.
  const std::map<std::string, std::string> pages_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Set by the destructor; read by the serving thread.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Serving thread only.
  std::vector<std::thread> workers_;
  // Guarded by mutex_.
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
};

}  // namespace qv::game::testing
