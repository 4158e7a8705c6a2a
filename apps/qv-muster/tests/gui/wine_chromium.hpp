// Debian's chromium for a window test built for Windows and run under
// Wine: the same headless browser the POSIX tests start (the switches of
// ChromiumHarness::headless_arguments), started as the Linux program it
// is. Wine starts a Linux program from CreateProcessW but hands back no
// process id or handle, so the browser is started through /bin/sh, which
// writes its process id to a file first; the test sees it through Wine's
// drive Z: (the Linux root: /proc, /tmp) and ends it with /bin/kill.
// Windows (under Wine) only.
#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_process.hpp"
#include "qv/base/result.hpp"
#include "qv/testing/chromium_harness.hpp"

namespace qv::muster::testing {

// `unix_path` ("/tmp/x") as Wine's drive Z: shows it.
inline fs::path wine_side(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return fs::path(path);
}

// Starts the Linux program `program` with `args` and does not wait for it.
inline bool start_linux_program(const std::string& program, const std::vector<std::string>& args) {
  std::wstring command = quoted_argument(qv::wide_from_utf8(program));
  for (const auto& a : args) command += L" " + quoted_argument(qv::wide_from_utf8(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const fs::path exe = wine_side(program);
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  if (info.hProcess) CloseHandle(info.hProcess);
  if (info.hThread) CloseHandle(info.hThread);
  return true;
}

inline bool port_answers(std::uint16_t port) {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!ready) return false;
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::closesocket(fd);
  return open;
}

class WineChromium {
 public:
  static Result<std::unique_ptr<WineChromium>> start(qv::testing::ChromiumOptions options = {}) {
    const char* kChromium = "/usr/bin/chromium";
    if (!fs::exists(wine_side(kChromium))) return fail(std::string(kChromium) + " is not installed");
    std::unique_ptr<WineChromium> browser(new WineChromium());
    browser->port_ = qv::testing::ChromiumHarness::free_port();
    std::random_device device;
    browser->folder_ = "/tmp/qv-wine-chromium-" + std::to_string(device()) + "-" + std::to_string(browser->port_);
    fs::create_directories(wine_side(browser->folder_ + "/profile"));
    std::vector<std::string> args = {
        "-c", "echo $$ > \"$0\"; exec /usr/bin/chromium \"$@\"", browser->folder_ + "/pid",
        "--remote-debugging-port=" + std::to_string(browser->port_),
        "--user-data-dir=" + browser->folder_ + "/profile",
        "--window-size=" + std::to_string(options.window_width) + "," + std::to_string(options.window_height),
        // Windows knows no root, so the harness's switches leave this out;
        // the Linux side may well run as root.
        "--no-sandbox",
    };
    for (auto& a : qv::testing::ChromiumHarness::headless_arguments(options.game_port, options.chat_port,
                                                                   options.chat_domain)) {
      args.push_back(std::move(a));
    }
    for (auto& a : options.extra_arguments) args.push_back(a);
    args.push_back(options.start_url.empty() ? "about:blank" : options.start_url);
    if (!start_linux_program("/bin/sh", args)) return fail("/bin/sh could not be started");
    const auto until = Clock::now() + options.startup_timeout;
    while (Clock::now() < until && !port_answers(browser->port_)) std::this_thread::sleep_for(100ms);
    std::ifstream(wine_side(browser->folder_ + "/pid")) >> browser->pid_;
    if (!port_answers(browser->port_)) {
      return fail("chromium did not answer on port " + std::to_string(browser->port_));
    }
    return browser;
  }

  ~WineChromium() {
    if (pid_ > 0) {
      // Asked first, so that it ends its own helper processes; then made to.
      start_linux_program("/bin/kill", {"-TERM", std::to_string(pid_)});
      for (int i = 0; i < 100 && alive(); ++i) std::this_thread::sleep_for(50ms);
      if (alive()) start_linux_program("/bin/kill", {"-KILL", std::to_string(pid_)});
      for (int i = 0; i < 100 && alive(); ++i) std::this_thread::sleep_for(50ms);
    }
    // Removed from the Linux side: the profile holds chromium's Singleton*
    // links to a Unix socket, which a removal through drive Z: never gets
    // past (it spins on them). Asked again now and then, as the browser's
    // helpers may still write the profile for a moment.
    for (int i = 0; i < 50; ++i) {
      std::error_code ec;
      if (!fs::exists(wine_side(folder_), ec) && !ec) break;
      if (i % 10 == 0) start_linux_program("/bin/rm", {"-rf", folder_});
      std::this_thread::sleep_for(100ms);
    }
  }
  WineChromium(const WineChromium&) = delete;
  WineChromium& operator=(const WineChromium&) = delete;

  std::uint16_t port() const { return port_; }
  // Running (a process that ended but is not yet reaped counts as ended).
  bool alive() const {
    std::ifstream stat(wine_side("/proc/" + std::to_string(pid_) + "/stat"));
    std::string pid, name, state;
    return pid_ > 0 && stat >> pid >> name >> state && state != "Z" && state != "X";
  }

 private:
  WineChromium() = default;
  std::uint16_t port_ = 0;
  int pid_ = 0;
  std::string folder_;
};

}  // namespace qv::muster::testing
#endif
