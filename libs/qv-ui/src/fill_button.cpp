#include "qv/ui/fill_button.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"

namespace qv::ui {
namespace {

// Hovered and pressed buttons are drawn a little lighter than their fill.
Rgba lighter(Rgba c, int amount) {
  auto up = [amount](std::uint8_t v) { return std::uint8_t(std::min(255, v + amount)); };
  return Rgba{up(c.r), up(c.g), up(c.b), c.a};
}

}  // namespace

bool fill_button(std::string_view label, Rgba fill, bool enabled) {
  const std::string text(label);
  const float height = std::max(kFillButtonMinHeight, ImGui::GetFrameHeight());
  ImGui::PushStyleColor(ImGuiCol_Button, to_vec4(fill));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, to_vec4(lighter(fill, 24)));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, to_vec4(lighter(fill, 40)));
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(palette::kWhite));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(text.c_str(), ImVec2(0.0f, height));
  ImGui::EndDisabled();
  probe_item(label, label.substr(0, label.find("##")), fill);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  return clicked && enabled;
}

float fill_button_width(std::string_view label) {
  return ImGui::CalcTextSize(label.data(), label.data() + label.size(), true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

}  // namespace qv::ui
