// POSIX backend of file_dialog.hpp: zenity or kdialog.
#include "qv/platform/file_dialog.hpp"

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "qv/platform/process.hpp"

namespace qv::platform {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How often the dialog is checked for its end. The dialog waits for a
// person, so there is no time-out beyond this long bound.
constexpr auto kDialogPoll = 50ms;
constexpr auto kDialogLongest = std::chrono::hours(12);

struct FileDialogProgram {
  const char* name;
  std::vector<std::string> (*args)(const std::string& title);
};

const FileDialogProgram kFileDialogs[] = {
    {"zenity", [](const std::string& title) {
       return std::vector<std::string>{"--file-selection", "--title=" + title};
     }},
    {"kdialog", [](const std::string& title) {
       return std::vector<std::string>{"--title", title, "--getopenfilename"};
     }},
};

// The dialog prints the chosen path as a line of its output, which it shares
// with the toolkit's warnings: the chosen file is the last line naming one.
std::optional<fs::path> chosen_file(const fs::path& output) {
  std::ifstream in(output);
  std::optional<fs::path> chosen;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::error_code ec;
    if (!line.empty() && line.front() == '/' && fs::is_regular_file(line, ec)) chosen = fs::path(line);
  }
  return chosen;
}

}  // namespace

std::optional<fs::path> pick_open_file(const std::string& title) {
  for (const auto& dialog : kFileDialogs) {
    const auto program = find_on_path(dialog.name);
    if (!program) continue;
    std::error_code ec;
    // The dialog's answer goes to a file of ours that nobody else can read
    // or have put in place beforehand.
    const auto output = create_private_file(known_folder(KnownFolder::Temp), "qv-pick-file-");
    if (!output) return std::nullopt;
    StartOptions options;
    options.output_file = *output;
    const auto pid = start_process(*program, dialog.args(title), options);
    if (!pid) {
      fs::remove(*output, ec);
      continue;
    }
    const auto give_up = std::chrono::steady_clock::now() + kDialogLongest;
    while (process_alive(*pid) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(kDialogPoll);
    }
    auto chosen = chosen_file(*output);
    fs::remove(*output, ec);
    return chosen;
  }
  return std::nullopt;
}

}  // namespace qv::platform
