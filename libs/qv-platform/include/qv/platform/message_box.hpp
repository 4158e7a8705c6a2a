// Native message boxes and the Yes/No question.
//
// Every text is also written to standard error as "<caption>: <text>", so a
// box that cannot be shown still leaves its message. The box itself comes
// from a backend: on Windows the system's own (MessageBoxW, always on top,
// owned by no window) unless another is installed; elsewhere the one the
// window layer installs (SDL's message box), and without one only the
// standard-error echo happens and questions answer No. Thread-safe.
#pragma once
#include <functional>
#include <string>

namespace qv::platform {

enum class BoxKind { Info, Warning, Error };

struct MessageBoxBackend {
  std::function<void(BoxKind, const std::string& caption, const std::string& text)> show;
  std::function<bool(const std::string& caption, const std::string& text)> ask_yes_no;
};

// Installs a backend; empty functions go back to the default (the system's
// box on Windows, none elsewhere).
void set_message_box_backend(MessageBoxBackend backend);

void show_message(BoxKind kind, const std::string& caption, const std::string& text);

// True for Yes.
bool ask_yes_no(const std::string& caption, const std::string& text);
// The same question through the same backend, without the echo.
bool ask_yes_no_quietly(const std::string& caption, const std::string& text);

}  // namespace qv::platform
