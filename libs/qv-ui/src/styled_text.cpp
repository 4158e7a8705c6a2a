#include "qv/ui/styled_text.hpp"

#include <imgui.h>

#include <algorithm>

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

void wrapped_tooltip(std::string_view text) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The wrap position counts from the tooltip's left edge, inside which the
  // padding comes first; the padding on the right closes the tooltip.
  const float wrap = ImGui::GetMainViewport()->Size.x - 2 * style.WindowPadding.x - 2 * style.DisplaySafeAreaPadding.x;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(std::max(wrap, ImGui::GetFontSize() * 4));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace qv::ui
