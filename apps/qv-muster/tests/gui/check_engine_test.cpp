// "--check-engine" from outside: the real program in a temporary suite tree
// with its own home folders and a recording "chromium" first on PATH (on
// Windows also where Chrome installs for the user; the recorder there is a
// copy of this test program, which records instead of testing when the
// variable QV_RECORD_START_TO names a file).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <fstream>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "qv/platform/files.hpp"
#include "program_process.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
using NativeSocket = SOCKET;
inline void close_socket(NativeSocket fd) { ::closesocket(fd); }

// Started as the browser: writes its arguments to the file named by
// QV_RECORD_START_TO and ends before any test runs.
const bool kRecorder = [] {
  wchar_t file[MAX_PATH];
  if (GetEnvironmentVariableW(L"QV_RECORD_START_TO", file, MAX_PATH) == 0) return false;
  std::ofstream(fs::path(file), std::ios::app) << qv::utf8_from_wide(GetCommandLineW()) << "\n";
  std::_Exit(0);
}();

const bool kSocketsReady = [] {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using NativeSocket = int;
inline void close_socket(NativeSocket fd) { ::close(fd); }
#endif

// A port nobody listens on right now.
int unused_port() {
  const NativeSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close_socket(fd);
  return ntohs(address.sin_port);
}

bool port_open(int port) {
  const NativeSocket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close_socket(fd);
  return open;
}

// Every path under `dir` with its size and modification time.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string stamp = "folder";
    if (entry.is_regular_file()) {
      stamp = fmt::format("{} {}", entry.file_size(), entry.last_write_time().time_since_epoch().count());
    }
    files[fs::relative(entry.path(), dir).string()] = stamp;
  }
  return files;
}

class CheckEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "suite";
    home_ = dir_ / "home";
    const fs::path module = root_ / "modules" / "muster";
    fs::create_directories(module);
    fs::create_directories(home_);
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "runtime");
    program_ = module / fs::path(QV_MUSTER_EXE).filename();
    fs::copy_file(QV_MUSTER_EXE, program_);
#ifdef _WIN32
    // The browser's places: on PATH and in the user's own program folder.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (const fs::path& place : {dir_ / "bin" / "chromium.exe",
                                  home_ / "local" / "Google" / "Chrome" / "Application" / "chrome.exe"}) {
      fs::create_directories(place.parent_path());
      fs::copy_file(self, place);
    }
#else
    const fs::path chromium = dir_ / "bin" / "chromium";
    ASSERT_TRUE(platform::write_file_atomic(
        chromium, fmt::format("#!/bin/sh\necho \"$@\" >> '{}'\n", (dir_ / "chromium-ran").string())));
    fs::permissions(chromium, fs::perms::owner_all);
#endif

    std::string accounts = R"({"accounts": [)";
    for (int i = 0; i < 5; ++i) {
      ports_.push_back(unused_port());
      accounts += fmt::format(R"({}{{"name": "A{}", "login": "a{}@x", "password": "p", "cdp_port": {}}})",
                              i ? ", " : "", i, i, ports_.back());
    }
    accounts += "]}";
    ASSERT_TRUE(platform::write_file_atomic(root_ / "config" / "accounts.json", accounts));
    ASSERT_TRUE(platform::write_file_atomic(root_ / "config" / "realms.json", R"({"hosts": {"5": )"));
  }

  // Runs "--check-engine"; its exit code, standard output and error.
  std::tuple<int, std::string, std::string> check() {
#ifdef _WIN32
    const std::string path = (dir_ / "bin").string() + ";" + std::getenv("PATH");
    testing::Program program(program_, {"--check-engine"},
                             {{"USERPROFILE", home_.string()},
                              {"LOCALAPPDATA", (home_ / "local").string()},
                              {"APPDATA", (home_ / "roaming").string()},
                              {"PATH", path},
                              {"QV_RECORD_START_TO", (dir_ / "chromium-ran").string()}},
                             dir_ / "err", dir_ / "out", dir_.path());
    const auto code = program.wait_exit(std::chrono::seconds(60));
    return {code.value_or(-1), platform::read_file(dir_ / "out").value_or("?"),
            platform::read_file(dir_ / "err").value_or("?")};
#else
    const std::string command = fmt::format(
        "cd '{}' && env HOME='{}' XDG_RUNTIME_DIR='{}' PATH='{}:{}' '{}' --check-engine > '{}' 2> '{}'",
        dir_.path().string(), home_.string(), (dir_ / "runtime").string(), (dir_ / "bin").string(),
        std::getenv("PATH"), program_.string(), (dir_ / "out").string(), (dir_ / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, platform::read_file(dir_ / "out").value_or("?"),
            platform::read_file(dir_ / "err").value_or("?")};
#endif
  }

  void expect_silent_and_untouched() {
    const auto root_before = snapshot(root_);
    const auto home_before = snapshot(home_);
    const auto [code, out, err] = check();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(snapshot(root_), root_before);
    EXPECT_EQ(snapshot(home_), home_before);
    EXPECT_FALSE(fs::exists(dir_ / "chromium-ran")) << "a browser was started";
    for (int port : ports_) EXPECT_FALSE(port_open(port)) << port;
  }

  qv::testing::TempDir dir_;
  fs::path root_, home_, program_;
  std::vector<int> ports_;
};

TEST_F(CheckEngine, LoadsTheSharedFilesSilentlyAndChangesNothing) { expect_silent_and_untouched(); }

TEST_F(CheckEngine, RunsWithoutAnyConfigFolder) {
  fs::remove_all(root_ / "config");
  expect_silent_and_untouched();
  EXPECT_FALSE(fs::exists(root_ / "config"));
}

}  // namespace
}  // namespace qv::muster
