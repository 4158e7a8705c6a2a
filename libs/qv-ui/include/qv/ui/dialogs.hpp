// Native message boxes, the Yes/No question and the open-file dialog.
//
// All of them are modal to the calling thread: the GUI thread draws no frame
// while one waits for the user. GUI thread only; workers report through
// their event channel instead. The native boxes come from the backend that
// the window shell installs (qv/platform/message_box.hpp).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qv::ui {

// Shows `text` under `caption` with the information icon and an OK button,
// owned by no window. The text is also written to standard error as
// "<caption>: <text>".
void info_box(const std::string& caption, const std::string& text);

// As info_box() with the error icon.
void error_box(const std::string& caption, const std::string& text);

// Asks a Yes/No question. True only when the user chose Yes; No, closing the
// dialog and a desktop that cannot show it give false.
bool confirm_yes_no(const std::string& caption, const std::string& text);

// Shows the system's open-file dialog (qv/platform/file_dialog.hpp), without file-type
// filters, starting in the dialog's default folder. The chosen file, or
// nothing when the user cancels or the desktop has no such dialog.
std::optional<std::filesystem::path> pick_file(const std::string& title);

}  // namespace qv::ui
