// SDL's message boxes as the native boxes of qv/platform. On Windows the
// system's own boxes, which qv/platform shows without a backend, stay.
#if !defined(_WIN32)
#include <SDL.h>

#include "box_text.hpp"
#include "qv/platform/message_box.hpp"
#include "native_boxes.hpp"
#include "text_locale.hpp"
#include "qv/ui/window_shell.hpp"

namespace qv::ui {
namespace {

Uint32 flags_of(platform::BoxKind kind) {
  switch (kind) {
    case platform::BoxKind::Info:
      return SDL_MESSAGEBOX_INFORMATION;
    case platform::BoxKind::Warning:
      return SDL_MESSAGEBOX_WARNING;
    case platform::BoxKind::Error:
      return SDL_MESSAGEBOX_ERROR;
  }
  return SDL_MESSAGEBOX_INFORMATION;
}

// `text` broken into lines that fit the screen, as the box shows it.
std::string shown_text(const std::string& text) {
  const auto measure = x11_box_text_measure();
  if (!measure) return text;
  return wrap_box_text(text, measure->max_width, measure->width);
}

void show(platform::BoxKind kind, const std::string& caption, const std::string& text) {
  // Owned by no window. A desktop that cannot show the box leaves only the
  // standard-error line that qv/platform has already written.
  SDL_ShowSimpleMessageBox(flags_of(kind), caption.c_str(), shown_text(text).c_str(), nullptr);
}

}  // namespace

bool sdl_ask_yes_no(const std::string& caption, const std::string& text) {
  enum : int { kNo = 0, kYes = 1 };
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo, "No"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kYes, "Yes"},
  };
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.window = nullptr;
  data.title = caption.c_str();
  const std::string shown = shown_text(text);
  data.message = shown.c_str();
  data.numbuttons = SDL_arraysize(buttons);
  data.buttons = buttons;
  int chosen = kNo;
  if (SDL_ShowMessageBox(&data, &chosen) != 0) return false;
  return chosen == kYes;
}

void install_native_message_boxes() {
  use_utf8_text_locale();
  platform::set_message_box_backend({show, sdl_ask_yes_no});
}

}  // namespace qv::ui
#else
#include "qv/ui/window_shell.hpp"

namespace qv::ui {

void install_native_message_boxes() {}

}  // namespace qv::ui
#endif
