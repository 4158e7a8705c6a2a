#include "settings_blocks.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "qv/ui/styled_text.hpp"
#include "qv/ui/text_box.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"

namespace qv::ui::settings_look {

Block::Block()
    : start_(ImGui::GetCursorScreenPos()),
      width_(ImGui::GetContentRegionAvail().x),
      previous_wrap_(ImGui::GetCurrentWindow()->DC.TextWrapPos) {
  // The fill goes under the content, which is drawn first to learn its
  // height: channel 1 holds the content, channel 0 the fill.
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->ChannelsSplit(2);
  list->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start_.x + kBlockMargin, start_.y + kBlockMargin));
  ImGui::BeginGroup();
  // Wrapping texts end at the block's inner right edge (window coordinates).
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::PushTextWrapPos(start_.x + width_ - kBlockMargin - window->Pos.x + window->Scroll.x);
}

Block::~Block() {
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + kBlockMargin;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->ChannelsSetCurrent(0);
  list->AddRectFilled(start_, ImVec2(start_.x + width_, bottom), palette::kBlockFill.packed(), kBlockRadius);
  list->ChannelsMerge();
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(width_, bottom - start_.y));
}

void space(float pixels) {
  // Dummy adds the item spacing after it; take it back.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  if (pixels > spacing) {
    ImGui::Dummy(ImVec2(0, pixels - spacing));
  } else {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - spacing + pixels);
  }
}

void title(std::string_view text) { styled_text(text, palette::kLiveProgress, kTitle); }

void help(std::string_view text, std::string_view label) {
  ScopedFont font(kHelp);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(palette::kHelpText));
  ImGui::TextWrapped("%.*s", int(text.size()), text.data());
  ImGui::PopStyleColor();
  probe_item(label.empty() ? text : label, text, palette::kHelpText);
}

bool text_box(const char* id, const char* hint, std::string& text, float width, std::string_view label,
              ImGuiInputTextFlags flags, const std::string* shown) {
  ImGui::SetNextItemWidth(width);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(0.0f, (kBoxHeight - ImGui::GetFontSize()) / 2)));
  const bool changed = input_text_with_hint(id, hint, text, flags);
  ImGui::PopStyleVar();
  probe_item(label, shown ? *shown : text, palette::kText);
  return changed;
}

bool check_box(const char* id, bool& value, std::string_view label, std::string_view text) {
  const bool changed = ImGui::Checkbox(id, &value);
  std::string shown(text);
  if (!shown.empty()) shown += ' ';
  shown += value ? "[on]" : "[off]";
  probe_item(label, shown, palette::kText);
  return changed;
}

}  // namespace qv::ui::settings_look
