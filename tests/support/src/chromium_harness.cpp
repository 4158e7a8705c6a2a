// The headless chromium of the browser tests: started through the platform
// layer (argument vector, no shell), probed with a plain HTTP/1.1 GET over a
// local socket, ended by its process id.
#include "qv/testing/chromium_harness.hpp"

#ifndef _WIN32
#include <signal.h>
#endif

#include <random>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "qv/testing/chat_standin.hpp"

#include "qv/platform/folders.hpp"
#include "qv/platform/process.hpp"

namespace qv::testing {

namespace fs = std::filesystem;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChromium = "/usr/bin/chromium";

// Runs `io` until the operation started on it sets `done`, for at most
// `timeout`. False when it did not finish in time.
bool run_until(net::io_context& io, const bool& done, std::chrono::milliseconds timeout) {
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done && std::chrono::steady_clock::now() < deadline) {
    io.run_one_until(deadline);
  }
  return done;
}

// GET http://127.0.0.1:<port><path> with HTTP/1.1; the body of a 200 reply,
// or nothing. Bounded by `timeout` for connect and every read.
std::optional<std::string> local_get(std::uint16_t port, const std::string& path, std::chrono::milliseconds timeout) {
  net::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  bool done = false;
  socket.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), port), [&](boost::system::error_code e) {
    ec = e;
    done = true;
  });
  if (!run_until(io, done, timeout) || ec) return std::nullopt;
  const std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n", path, port);
  net::write(socket, net::buffer(request), ec);
  if (ec) return std::nullopt;
  // The endpoint may keep the connection open: read up to Content-Length.
  std::string reply;
  char buf[4096];
  std::optional<std::size_t> total;
  for (;;) {
    const auto head_end = reply.find("\r\n\r\n");
    if (!total && head_end != std::string::npos) {
      std::string head = reply.substr(0, head_end);
      for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const auto at = head.find("content-length:");
      if (at != std::string::npos) total = head_end + 4 + std::stoul(head.substr(at + 15));
    }
    if (total && reply.size() >= *total) break;
    std::size_t n = 0;
    done = false;
    socket.async_read_some(net::buffer(buf), [&](boost::system::error_code e, std::size_t got) {
      ec = e;
      n = got;
      done = true;
    });
    if (!run_until(io, done, timeout)) return std::nullopt;
    if (ec == net::error::eof) break;
    if (ec) return std::nullopt;
    reply.append(buf, n);
  }
  if (reply.rfind("HTTP/1.1 200", 0) != 0 && reply.rfind("HTTP/1.0 200", 0) != 0) return std::nullopt;
  const auto body = reply.find("\r\n\r\n");
  if (body == std::string::npos) return std::nullopt;
  return reply.substr(body + 4);
}

fs::path fresh_profile() {
  std::random_device rd;
  const auto base = platform::known_folder(platform::KnownFolder::Temp);
  for (;;) {
    auto path = base / fmt::format("qv-chromium-{:08x}", rd());
    std::error_code ec;
    if (fs::create_directory(path, ec)) return path;
  }
}

}  // namespace

std::uint16_t ChromiumHarness::free_port() {
  net::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code ec;
  const tcp::endpoint any_port(net::ip::address_v4::loopback(), 0);
  acceptor.open(any_port.protocol(), ec);
  if (!ec) acceptor.bind(any_port, ec);
  if (ec) return 0;
  return acceptor.local_endpoint(ec).port();
}

std::vector<std::string> ChromiumHarness::headless_arguments(const std::optional<std::uint16_t>& game_port,
                                                             const std::optional<std::uint16_t>& chat_port,
                                                             const std::string& chat_domain) {
  std::vector<std::string> args = {
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-dev-shm-usage",
      "--password-store=basic",
      "--ignore-certificate-errors",
  };
  // Chromium takes one --host-resolver-rules: every mapping goes in it.
  std::vector<std::string> rules;
  if (game_port) {
    rules.push_back(fmt::format("MAP quelvane.test 127.0.0.1:{0}, MAP *.quelvane.test 127.0.0.1:{0}", *game_port));
  }
  if (chat_port) {
    rules.push_back(fmt::format("MAP *.{1} 127.0.0.1:{0}, MAP *.{2} 127.0.0.1:{0}", *chat_port, chat_domain,
                                kChatLookalikeDomain));
  }
  if (!rules.empty()) args.push_back("--host-resolver-rules=" + fmt::format("{}", fmt::join(rules, ", ")));
  if (platform::running_as_root()) args.emplace_back("--no-sandbox");
  return args;
}

Result<std::string> wait_for_devtools(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto body = local_get(port, "/json/version", 1000ms)) {
      auto version = nlohmann::json::parse(*body, nullptr, false);
      if (version.is_object() && version.contains("webSocketDebuggerUrl") &&
          version["webSocketDebuggerUrl"].is_string()) {
        return version["webSocketDebuggerUrl"].get<std::string>();
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return fail(fmt::format("chromium did not answer on port {} within {} ms", port, timeout.count()));
}

void remove_profile(const fs::path& profile) {
  if (profile.empty()) return;
  for (int i = 0; i < 20; ++i) {
    std::error_code ec;
    fs::remove_all(profile, ec);
    if (!ec && !fs::exists(profile, ec)) return;
    std::this_thread::sleep_for(50ms);
  }
}

Result<std::unique_ptr<ChromiumHarness>> ChromiumHarness::start(ChromiumOptions options) {
  if (!platform::find_on_path(kChromium)) return fail(fmt::format("{} is not installed", kChromium));
  std::string last_error;
  // A port free a moment ago may be taken by a parallel test: a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<ChromiumHarness> harness(new ChromiumHarness());
    harness->port_ = free_port();
    harness->profile_ = fresh_profile();
    std::vector<std::string> args = {
        fmt::format("--remote-debugging-port={}", harness->port_),
        fmt::format("--user-data-dir={}", harness->profile_.string()),
        fmt::format("--window-size={},{}", options.window_width, options.window_height),
    };
    for (auto& a : headless_arguments(options.game_port, options.chat_port, options.chat_domain)) args.push_back(std::move(a));
    for (auto& a : options.extra_arguments) args.push_back(a);
    args.push_back(options.start_url.empty() ? "about:blank" : options.start_url);

    auto pid = platform::start_process(kChromium, args);
    if (!pid) return fail(pid.error());
    harness->pid_ = *pid;
    auto ws = wait_for_devtools(harness->port_, options.startup_timeout);
    if (ws) {
      harness->browser_ws_ = *ws;
      return harness;
    }
    last_error = ws.error();
    // The destructor ends the process and removes the profile.
  }
  return fail(last_error);
}

ChromiumHarness::~ChromiumHarness() {
  if (pid_ > 0 && !reaped_) platform::kill_process(pid_, 2000ms);
  remove_profile(profile_);
}

void ChromiumHarness::kill() {
  if (pid_ <= 0 || reaped_) return;
#ifdef _WIN32
  platform::kill_process(pid_, 0ms);
#else
  ::kill(pid_, SIGKILL);
#endif
  for (int i = 0; i < 200 && platform::process_alive(pid_); ++i) std::this_thread::sleep_for(10ms);
  reaped_ = true;
}

bool ChromiumHarness::alive() const { return pid_ > 0 && !reaped_ && platform::process_alive(pid_); }

}  // namespace qv::testing
