#include "qv/ui/top_bar.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "qv/ui/fill_button.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/visuals.hpp"

namespace qv::ui {
namespace {

constexpr TextStyle kVersionStyle{11};
constexpr TextStyle kStateStyle{12};
constexpr Rgba kAvailableText{63, 185, 80};
constexpr Rgba kFailedText{248, 81, 73};

std::string megabytes(std::uint64_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1'048'576.0); }

float text_height(const TextStyle& style) {
  ScopedFont font(style);
  return ImGui::GetTextLineHeight();
}

float button_width(std::string_view text) {
  ScopedFont font({});
  return fill_button_width(text);
}

// Puts the cursor so an item of `item_height` sits centred in the row.
void centre(float row_top, float row_height, float item_height) {
  ImGui::SetCursorPosY(row_top + (row_height - item_height) / 2);
}

}  // namespace

std::string update_row_text(const UpdateState& state) {
  if (const auto* a = std::get_if<UpdateState::Available>(&state.kind)) {
    return fmt::format("·  Version {} is available.", a->entry.version);
  }
  if (const auto* d = std::get_if<UpdateState::Downloading>(&state.kind)) {
    const std::uint64_t percent = d->entry.size == 0 ? 0 : d->done * 100 / d->entry.size;
    return fmt::format("·  Downloading v{}... {}%  ({} of {})", d->entry.version, percent, megabytes(d->done),
                       megabytes(d->entry.size));
  }
  if (const auto* f = std::get_if<UpdateState::Failed>(&state.kind)) {
    return fmt::format("·  Could not update: {}", f->error);
  }
  return {};
}

std::string update_row_button(const UpdateState& state) {
  if (const auto* a = std::get_if<UpdateState::Available>(&state.kind)) {
    return fmt::format("Update to v{}", a->entry.version);
  }
  if (const auto* f = std::get_if<UpdateState::Failed>(&state.kind)) return fmt::format("Try v{} again", f->entry.version);
  return {};
}

float update_row_height() {
  return std::max({kFillButtonMinHeight, text_height(kVersionStyle), text_height(kStateStyle)});
}

void update_row(std::string_view app_name, std::string_view app_version, const UpdateState& state,
                bool settings_open, float height, std::optional<TopBarAction>& action) {
  const float top = ImGui::GetCursorPosY();
  centre(top, height, text_height(kVersionStyle));
  styled_text(fmt::format("{} v{}", app_name, app_version), palette::kHelpText, kVersionStyle, "app_version");

  const std::string text = update_row_text(state);
  if (!text.empty()) {
    Rgba colour = palette::kLiveProgress;
    if (std::holds_alternative<UpdateState::Available>(state.kind)) colour = kAvailableText;
    if (std::holds_alternative<UpdateState::Failed>(state.kind)) colour = kFailedText;
    ImGui::SameLine();
    centre(top, height, text_height(kStateStyle));
    styled_text(text, colour, kStateStyle, "update_state");
  }
  const std::string button = update_row_button(state);
  if (!button.empty()) {
    const Rgba fill = std::holds_alternative<UpdateState::Available>(state.kind) ? palette::kSetUp : palette::kNeutral;
    ImGui::SameLine();
    centre(top, height, kFillButtonMinHeight);
    if (fill_button(button, fill)) action = TopBarAction::Update;
  }

  // The rest of the row, from the right end leftwards.
  ImGui::SameLine();
  centre(top, height, kFillButtonMinHeight);
  top_bar_buttons(settings_open, action);
}

void top_bar_buttons(bool settings_open, std::optional<TopBarAction>& action) {
  constexpr const char* kSettings = "Settings##top_bar";
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - button_width(kSettings)));
  if (fill_button(kSettings, palette::kNeutral, !settings_open)) action = TopBarAction::Settings;
}

}  // namespace qv::ui
