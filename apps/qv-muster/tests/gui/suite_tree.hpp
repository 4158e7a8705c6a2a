// A temporary suite tree for tests of the application state: root/config
// for the shared files and root/modules/muster as the module folder, which
// is the working directory while the tree lives (as the start-up runner
// makes it). Builds the state on headless frames.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "qv/testing/temp_dir.hpp"

namespace qv::muster::testing {

class SuiteTree {
 public:
  SuiteTree() : module_(dir_.path() / "modules" / "muster"), previous_(std::filesystem::current_path()) {
    std::filesystem::create_directories(module_);
    std::filesystem::create_directories(dir_.path() / "config");
    std::filesystem::current_path(module_);
  }
  ~SuiteTree() { std::filesystem::current_path(previous_); }
  SuiteTree(const SuiteTree&) = delete;
  SuiteTree& operator=(const SuiteTree&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  const std::filesystem::path& module() const { return module_; }
  std::filesystem::path accounts_file() const { return root() / "config" / "accounts.json"; }
  std::filesystem::path settings_file() const { return root() / "config" / "settings.json"; }

  // Writes `text` to `relative` under the module folder (folders made).
  void write(const std::filesystem::path& relative, const std::string& text) const { write_at(module_ / relative, text); }
  static void write_at(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_at(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string read(const std::filesystem::path& relative) const { return read_at(module_ / relative); }

  // The application's start inputs for this tree; window jobs wait 1 ms.
  StartInputs inputs(ui::GuiContext gui = ui::GuiContext::headless()) const {
    StartInputs start{{"muster", "Quelvane Mustergate", "", "qv-mustergate", "1.5.3"}, {root(), module_}, gui};
    start.job_timings = {Millis(1), Millis(1), Millis(1)};
    return start;
  }
  std::unique_ptr<AppState> make_app() const { return std::make_unique<AppState>(inputs()); }

 private:
  qv::testing::TempDir dir_;
  std::filesystem::path module_;
  std::filesystem::path previous_;
};

// The application log's lines without their time stamps, oldest first.
inline std::vector<std::string> messages(const AppState& app) {
  std::vector<std::string> out;
  for (const auto& line : app.log_lines.lines()) out.push_back(line.substr(line.find("] ") + 2));
  return out;
}

// The lines one per line, for a failure's message.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace qv::muster::testing
