#include "qv/ui/text_box.hpp"

#include <imgui_stdlib.h>

#include "qv/ui/styled_text.hpp"
#include "utf8_steps.hpp"

namespace qv::ui {
namespace {

// A whole four-byte character: beyond the 16-bit characters the toolkit
// holds. A stray or cut-off byte is read as U+FFFD, which it holds.
bool beyond_toolkit(std::string_view character) { return character.size() == 4; }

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
  each_utf8_step(text, [&](std::string_view c) { holds = holds && !beyond_toolkit(c); });
  return holds;
}

std::string without_unheld_characters(std::string_view text) {
  std::string out;
  each_utf8_step(text, [&](std::string_view c) {
    if (!beyond_toolkit(c)) out += c;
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
