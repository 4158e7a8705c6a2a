#include "qv/ui/styled_text.hpp"

#include <imgui.h>

#include "qv/ui/widget_probe.hpp"

namespace qv::ui {

ScopedFont::ScopedFont(const TextStyle& style) { ImGui::PushFont(font_for(style)); }
ScopedFont::~ScopedFont() { ImGui::PopFont(); }

void styled_text(std::string_view text, Rgba colour, TextStyle style, std::string_view label) {
  ScopedFont font(style);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  probe_item(label.empty() ? text : label, text, colour);
}

float styled_text_width(std::string_view text, TextStyle style) {
  ScopedFont font(style);
  return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

}  // namespace qv::ui
