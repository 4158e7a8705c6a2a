// "--check-engine" from outside: the real program in a temporary suite tree
// with its own HOME and a recording "chromium" first on PATH.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <fmt/format.h>

#include "qv/platform/files.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster {
namespace {

namespace fs = std::filesystem;

// A port nobody listens on right now.
int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool port_open(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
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
    program_ = module / "qv-muster";
    fs::copy_file(QV_MUSTER_EXE, program_);
    const fs::path chromium = dir_ / "bin" / "chromium";
    ASSERT_TRUE(platform::write_file_atomic(
        chromium, fmt::format("#!/bin/sh\necho \"$@\" >> '{}'\n", (dir_ / "chromium-ran").string())));
    fs::permissions(chromium, fs::perms::owner_all);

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
    const std::string command = fmt::format(
        "cd '{}' && env HOME='{}' XDG_RUNTIME_DIR='{}' PATH='{}:{}' '{}' --check-engine > '{}' 2> '{}'",
        dir_.path().string(), home_.string(), (dir_ / "runtime").string(), (dir_ / "bin").string(),
        std::getenv("PATH"), program_.string(), (dir_ / "out").string(), (dir_ / "err").string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, platform::read_file(dir_ / "out").value_or("?"),
            platform::read_file(dir_ / "err").value_or("?")};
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

  testing::TempDir dir_;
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
