#include "qv/ui/dialogs.hpp"

#include <string>

#include "qv/platform/file_dialog.hpp"
#include "qv/platform/message_box.hpp"

namespace qv::ui {
namespace fs = std::filesystem;

void info_box(const std::string& caption, const std::string& text) {
  platform::show_message(platform::BoxKind::Info, caption, text);
}

void error_box(const std::string& caption, const std::string& text) {
  platform::show_message(platform::BoxKind::Error, caption, text);
}

// Through the installed backend (the window shell's native one), so that
// headless frames can answer it; a question leaves no standard-error line.
bool confirm_yes_no(const std::string& caption, const std::string& text) {
  return platform::ask_yes_no_quietly(caption, text);
}

std::optional<fs::path> pick_file(const std::string& title) { return platform::pick_open_file(title); }

}  // namespace qv::ui
