// Hostile files at start: every file the application reads when it starts,
// each made unusable in every way a file can be (nested 60,000 deep, a
// link to /dev/zero, a FIFO, over its size bound, a value of the wrong
// type; on Windows, which has no FIFO and no /dev/zero, a folder in the
// file's place). The window's state is built all the same, and the log
// names the file, why it is unreadable and where its copy is kept.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "app/app_state.hpp"
#include "app/found_houses.hpp"
#include "qv/config/accounts.hpp"
#include "qv/platform/files.hpp"
#include "qv/testing/owner_only.hpp"
#include "suite_tree.hpp"

namespace qv::muster {
namespace {
namespace fs = std::filesystem;
using testing::SuiteTree;

// A start that hangs (a FIFO opened for reading waits for a writer) must
// fail the test, not stall the run.
constexpr auto kStartTimeout = std::chrono::seconds(30);

std::unique_ptr<AppState> start_within_time_out(const SuiteTree& tree, const std::string& what) {
  std::promise<std::unique_ptr<AppState>> made;
  auto future = made.get_future();
  std::thread([&tree, made = std::move(made)]() mutable { made.set_value(tree.make_app()); }).detach();
  if (future.wait_for(kStartTimeout) != std::future_status::ready) {
    ADD_FAILURE() << what << ": the start did not end";
    std::_Exit(1);  // the start's thread cannot be joined
  }
  return future.get();
}

// A path in a log line as this test writes it: Windows' separator may be
// either.
std::string slashed(std::string text) {
#ifdef _WIN32
  std::replace(text.begin(), text.end(), '\\', '/');
#endif
  return text;
}

std::vector<std::string> messages(const AppState& app) {
  std::vector<std::string> out;
  for (const auto& line : app.log_lines.lines()) out.push_back(slashed(line.substr(line.find("] ") + 2)));
  return out;
}

struct StartFile {
  const char* name;    // as the log names it: relative to the module folder, or "<root>/..."
  std::uint64_t bound;
  const char* wrong;   // content of a wrong type or shape
  const char* why;     // ...and what the log says of it
};

const StartFile kFiles[] = {
    {"<root>/config/accounts.json", config::kMaxAccountsFileBytes, R"({"accounts": 5})", "\"accounts\" is not a list"},
    {"<root>/config/settings.json", config::kMaxConfigFileBytes, "[1]", "not a JSON object"},
    {"config/config.json", config::kMaxConfigFileBytes, R"({"busca_automatica": {"chats": 5}})",
     "\"chats\" in \"busca_automatica\" is not a text"},
    {"config/calibration.json", config::kMaxConfigFileBytes, "[]", "not a JSON object"},
    {"config/realms.json", config::kMaxConfigFileBytes, R"({"hosts": []})", "no \"hosts\" object"},
    {"config/reinos_bloqueados.json", config::kMaxConfigFileBytes, R"({"reinos": 5})", "\"reinos\" is not a list"},
    {"logs/publicadas.json", config::kMaxConfigFileBytes, "[]", "not a JSON object"},
    {"logs/casas_mercenarios.json", kMaxFoundHousesFileBytes, "{}", "not a JSON list"},
    {"logs/_realms_scan.json", config::kMaxConfigFileBytes, "[]", "not a JSON object"},
};

enum class Fault { Deep, LinkToZero, Fifo, Folder, OverTheBound, WrongType };

struct FaultCase {
  const char* name;
  Fault fault;
  bool keepable;  // a copy is kept aside
};

const FaultCase kFaults[] = {
    {"nested 60,000 deep", Fault::Deep, true},
#ifdef _WIN32
    {"a folder in its place", Fault::Folder, false},
#else
    {"a link to /dev/zero", Fault::LinkToZero, false},
    {"a FIFO", Fault::Fifo, false},
#endif
    {"over its bound", Fault::OverTheBound, true},
    {"of the wrong type", Fault::WrongType, true},
};

// Makes `path` faulty; the why that the log line gives.
std::string plant(const fs::path& path, const StartFile& file, Fault fault) {
  fs::create_directories(path.parent_path());
  switch (fault) {
    case Fault::Deep:
      SuiteTree::write_at(path, std::string(60'000, '[') + std::string(60'000, ']'));
      return "the JSON is nested deeper than 128 levels";
    case Fault::LinkToZero:
      fs::create_symlink("/dev/zero", path);
      return "not a regular file";
    case Fault::Fifo:
#ifndef _WIN32
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
#endif
      return "not a regular file";
    case Fault::Folder:
      fs::create_directories(path / "inside");
      return "not a regular file";
    case Fault::OverTheBound:
      SuiteTree::write_at(path, "");
      fs::resize_file(path, file.bound + 1);  // sparse: no time spent writing it
      return "larger than " + platform::size_text(file.bound);
    case Fault::WrongType:
      SuiteTree::write_at(path, file.wrong);
      return file.why;
  }
  return {};
}

TEST(StartFiles, EveryFileReadAtStartIsBoundedKeptAsideAndLogged) {
  for (const StartFile& file : kFiles) {
    for (const FaultCase& fault : kFaults) {
      const std::string what = std::string(file.name) + " " + fault.name;
      SuiteTree tree;
      std::string name = file.name;
      const bool shared = name.starts_with("<root>/");
      // Shared files are named by their whole path, in the system's own spelling.
      const fs::path path = shared ? tree.root() / fs::path(name.substr(7)).make_preferred() : tree.module() / name;
      const std::string logged_name = shared ? slashed(path.string()) : name;
      const std::string why = plant(path, file, fault.fault);
      const std::uintmax_t size = fault.keepable ? fs::file_size(path) : 0;
      const std::string bytes = fault.keepable && fault.fault != Fault::OverTheBound ? SuiteTree::read_at(path) : "";

      const auto app = start_within_time_out(tree, what);
      const std::string head = logged_name + " is unreadable (" + why + "); ";
      std::vector<std::string> lines;
      for (const auto& message : messages(*app)) {
        if (message.starts_with(logged_name + " ")) lines.push_back(message);
      }
      ASSERT_EQ(lines.size(), 1u) << what << ": " << (lines.empty() ? "no line in\n" + testing::joined(messages(*app)) : lines.back());
      const std::string& line = lines[0];
      ASSERT_TRUE(line.starts_with(head)) << what << ": " << line;
      if (!fault.keepable) {
        EXPECT_EQ(line, head + "it is left as it is") << what;
        HouseRecord house;
        house.k = 7;
        app->add_found_house(house);  // a write of the houses list
        const auto status = fs::symlink_status(path);
        EXPECT_TRUE(fs::is_symlink(status) || fs::is_fifo(status) || fs::is_directory(status)) << what << ": written over";
        continue;
      }
      const std::string kept = "a copy is kept as ";
      ASSERT_TRUE(line.substr(head.size()).starts_with(kept)) << what << ": " << line;
      fs::path copy = line.substr(head.size() + kept.size());
      if (copy.is_relative()) copy = tree.module() / copy;
      ASSERT_TRUE(fs::is_regular_file(copy)) << what << ": " << copy;
      EXPECT_EQ(fs::file_size(copy), size) << what;
      if (!bytes.empty()) EXPECT_EQ(SuiteTree::read_at(copy), bytes) << what;
    }
  }
}

// A file that stays damaged is kept once, however many starts read it.
TEST(StartFiles, AFileThatStaysDamagedIsKeptOnce) {
  SuiteTree tree;
  tree.write("config/realms.json", R"({"hosts": )");
  std::string first_line;
  for (int start = 0; start < 3; ++start) {
    const auto app = tree.make_app();
    const auto lines = messages(*app);
    ASSERT_FALSE(lines.empty());
    if (start == 0) first_line = lines.front();
    EXPECT_EQ(lines.front(), first_line);
  }
  EXPECT_EQ(first_line.rfind("config/realms.json is unreadable (not JSON (at byte 11)); a copy is kept as "
                             "config/realms.json.bad-",
                             0),
            0u)
      << first_line;
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(tree.module() / "config")) {
    copies += entry.path().filename().string().starts_with("realms.json.bad-");
  }
  EXPECT_EQ(copies, 1u);
}

// In a fresh suite tree nothing has made the folder "logs" yet: the start
// makes it, so that the first lines reach the disk.
TEST(StartFiles, TheFirstLinesOfAFreshTreeReachTheDisk) {
  SuiteTree tree;
  ASSERT_FALSE(fs::exists(tree.module() / "logs"));
  const auto app = tree.make_app();
  ASSERT_TRUE(fs::is_directory(fs::symlink_status(tree.module() / "logs")));
  EXPECT_TRUE(qv::testing::only_owner_can_reach(tree.module() / "logs")) << tree.module() / "logs";
  const std::string file = tree.read("logs/mustergate.log");
  EXPECT_NE(file.find("] Open Quelvane in Chrome, click Connect, then Search.\n"), std::string::npos) << file;
}

}  // namespace
}  // namespace qv::muster
