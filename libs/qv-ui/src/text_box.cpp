#include "qv/ui/text_box.hpp"

#include <imgui_stdlib.h>

#include "qv/ui/styled_text.hpp"

namespace qv::ui {
namespace {

// Calls `fn` with each character of `text` and its bytes; a stray byte is
// a character of its own (the toolkit reads it as U+FFFD, which it holds).
template <class Fn>
void each_character(std::string_view text, Fn fn) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > text.size()) length = text.size() - at;
    fn(text.substr(at, length), lead >= 0xF0 && length == 4);
    at += length;
  }
}

template <class Draw>
bool guarded(std::string& text, ImGuiInputTextFlags flags, Draw draw) {
  if (toolkit_holds(text)) return draw(flags);
  draw(flags | ImGuiInputTextFlags_ReadOnly);
  if (ImGui::IsItemHovered()) wrapped_tooltip(kUnheldValueNote);
  return false;
}

}  // namespace

bool toolkit_holds(std::string_view text) {
  bool holds = true;
  each_character(text, [&](std::string_view, bool beyond) { holds = holds && !beyond; });
  return holds;
}

std::string without_unheld_characters(std::string_view text) {
  std::string out;
  each_character(text, [&](std::string_view c, bool beyond) {
    if (!beyond) out += c;
  });
  return out;
}

bool input_text(const char* id, std::string& text, ImGuiInputTextFlags flags) {
  return guarded(text, flags, [&](ImGuiInputTextFlags f) { return ImGui::InputText(id, &text, f); });
}

bool input_text_with_hint(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
  return guarded(text, flags, [&](ImGuiInputTextFlags f) { return ImGui::InputTextWithHint(id, hint, &text, f); });
}

bool input_text_multiline(const char* id, std::string& text, const ImVec2& size, ImGuiInputTextFlags flags) {
  return guarded(text, flags, [&](ImGuiInputTextFlags f) { return ImGui::InputTextMultiline(id, &text, size, f); });
}

}  // namespace qv::ui
