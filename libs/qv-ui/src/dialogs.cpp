#include "qv/ui/dialogs.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native_boxes.hpp"
#include "qv/platform/message_box.hpp"
#include "qv/platform/files.hpp"
#include "qv/platform/folders.hpp"
#include "qv/platform/message_box.hpp"
#include "qv/platform/process.hpp"

namespace qv::ui {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How often pick_file() looks whether the dialog has ended. The dialog waits
// for a person, so there is no time-out beyond this long bound.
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

void info_box(const std::string& caption, const std::string& text) {
  platform::show_message(platform::BoxKind::Info, caption, text);
}

void error_box(const std::string& caption, const std::string& text) {
  platform::show_message(platform::BoxKind::Error, caption, text);
}

// The question goes to SDL directly: unlike the message boxes it leaves no
// line on standard error (an answer the user gave is not a message).
// Through the installed backend (the window shell's native one), so that
// headless frames can answer it; a question leaves no standard-error line.
bool confirm_yes_no(const std::string& caption, const std::string& text) {
  return platform::ask_yes_no_quietly(caption, text);
}

std::optional<fs::path> pick_file(const std::string& title) {
  for (const auto& dialog : kFileDialogs) {
    const auto program = platform::find_on_path(dialog.name);
    if (!program) continue;
    std::error_code ec;
    // The dialog's answer goes to a file of ours that nobody else can read
    // or have put in place beforehand.
    const auto output = platform::create_private_file(platform::known_folder(platform::KnownFolder::Temp), "qv-pick-file-");
    if (!output) return std::nullopt;
    platform::StartOptions options;
    options.output_file = *output;
    const auto pid = platform::start_process(*program, dialog.args(title), options);
    if (!pid) {
      fs::remove(*output, ec);
      continue;
    }
    const auto give_up = std::chrono::steady_clock::now() + kDialogLongest;
    while (platform::process_alive(*pid) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(kDialogPoll);
    }
    auto chosen = chosen_file(*output);
    fs::remove(*output, ec);
    return chosen;
  }
  return std::nullopt;
}

}  // namespace qv::ui
