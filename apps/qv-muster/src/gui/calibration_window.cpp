#include "gui/calibration_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qv/ui/fill_button.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"
#include "qv/ui/text_box.hpp"

namespace qv::muster {
namespace {

constexpr float kStepsWidth = 280;
constexpr float kGroupGap = 6;
constexpr float kMagnifier = 132;
constexpr float kMagnifiedHalf = 16.5f;  // screenshot pixels each side of the pointer
constexpr float kCoordinateBox = 44;
constexpr ui::Rgba kWhite{255, 255, 255};
constexpr ui::Rgba kLabelBlue{88, 166, 255};
constexpr ui::Rgba kMarkBlue{120, 200, 255, 90};
constexpr ui::Rgba kCurrent{144, 238, 144};
constexpr ui::Rgba kCorner{255, 255, 0};
constexpr ui::Rgba kCross{255, 0, 0};

ImU32 u32(ui::Rgba c) { return c.packed(); }

void wrapped(std::string_view text, ui::Rgba colour, ui::TextStyle style, std::string_view label) {
  ui::ScopedFont font(style);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(colour));
  ImGui::TextWrapped("%.*s", int(text.size()), text.data());
  ImGui::PopStyleColor();
  ui::probe_item(label, text, colour);
}

bool coordinate_box(const char* id, const char* label, const std::string& value, std::optional<std::string>& out) {
  std::string text = value;
  ImGui::SetNextItemWidth(kCoordinateBox);
  const bool changed = ui::input_text(id, text);
  ui::probe_item(label, text, ui::palette::kText);
  if (changed) out = std::move(text);
  return changed;
}

void steps_group(const CalibrationView& view, CalibrationActions& actions) {
  const CalibrationState& state = view.state;
  ui::styled_text("Steps", ui::palette::kText, {14, true});
  ui::styled_text("Click a step to calibrate only that one.", colours::kGrey, {10.5f});
  const float list_height = std::max(ImGui::GetContentRegionAvail().y - 110, 200.0f);
  ImGui::BeginChild("##calibration_steps", ImVec2(0, list_height), false);
  for (std::size_t i = 0; i < view.marks.rows.size(); ++i) {
    const auto& row = view.marks.rows[i];
    const char* icon = row.done ? "✔" : row.optional ? "○" : "●";
    ui::Rgba colour = row.done ? colours::kGreen : row.optional ? colours::kGrey : colours::kRed;
    const bool current = i == state.current_step;
    if (current) colour = kWhite;
    const std::string text = fmt::format("{}  {}. {}", icon, i + 1, row.label);
    ui::ScopedFont font({12});
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(colour));
    if (ImGui::Selectable(fmt::format("{}##step{}", text, i).c_str(), current)) actions.picked = i;
    ImGui::PopStyleColor();
    ui::probe_item(fmt::format("step {}", i + 1), text, colour);
  }
  ImGui::EndChild();
  ImGui::Separator();
  ui::styled_text("Coordinate typed in the realm / X / Y steps", ui::palette::kText, {11, true});
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("K");
  ImGui::SameLine();
  coordinate_box("##calibration_k", "calibration K", state.k_text, actions.k_text);
  ImGui::SameLine();
  ImGui::TextUnformatted("X");
  ImGui::SameLine();
  coordinate_box("##calibration_x", "calibration X", state.x_text, actions.x_text);
  ImGui::SameLine();
  ImGui::TextUnformatted("Y");
  ImGui::SameLine();
  coordinate_box("##calibration_y", "calibration Y", state.y_text, actions.y_text);
  wrapped("Use a house that is up, so GO takes the map to it.", colours::kGrey, {10.5f}, "calibration K hint");
}

void magnifier(const CalibrationState& state) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(kMagnifier, kMagnifier));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + kMagnifier, at.y + kMagnifier);
  draw->AddRectFilled(at, end, IM_COL32(0, 0, 0, 255), 2);
  if (!state.shot || !state.hover || state.shot->texture.id == 0) return;
  const float w = float(state.shot->image.width);
  const float h = float(state.shot->image.height);
  const ImVec2 uv0((state.hover->x - kMagnifiedHalf) / w, (state.hover->y - kMagnifiedHalf) / h);
  const ImVec2 uv1((state.hover->x + kMagnifiedHalf) / w, (state.hover->y + kMagnifiedHalf) / h);
  draw->AddImageRounded(reinterpret_cast<ImTextureID>(state.shot->texture.id), at, end, uv0, uv1, IM_COL32_WHITE, 2);
  const ImVec2 centre(at.x + kMagnifier / 2, at.y + kMagnifier / 2);
  draw->AddLine(ImVec2(centre.x - 8, centre.y), ImVec2(centre.x + 8, centre.y), u32(kCross), 1);
  draw->AddLine(ImVec2(centre.x, centre.y - 8), ImVec2(centre.x, centre.y + 8), u32(kCross), 1);
}

void description(const CalibrationView& view) {
  const auto& rows = view.marks.rows;
  const auto& row = rows[view.state.current_step];
  const float width = std::max(ImGui::GetContentRegionAvail().x - kMagnifier - 12, 200.0f);
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  wrapped(fmt::format("Step {} of {}  ·  {}", view.state.current_step + 1, rows.size(), step_kind_text(row.kind)),
          colours::kGrey, {11}, "calibration step");
  wrapped(row.label, kLabelBlue, {18}, "calibration label");
  wrapped(row.hint, ui::palette::kText, {12.5f}, "calibration hint");
  const char* instruction = row.kind == StepKind::Point     ? "Click the point in the screenshot."
                            : view.state.first_corner ? "Now click the opposite corner."
                                                      : "Click the first corner of the area.";
  wrapped(instruction, colours::kAmber, {13}, "calibration instruction");
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::SameLine(ImGui::GetCursorPosX() + width + 12);
  magnifier(view.state);
  ui::probe_item("Coordinates magnifier", "Coordinates magnifier", ui::palette::kText);
}

void circle(ImDrawList* draw, ImVec2 origin, float scale, ScreenPoint p, float radius, ui::Rgba colour) {
  draw->AddCircle(ImVec2(origin.x + float(p.x) * scale, origin.y + float(p.y) * scale), radius, u32(colour), 0, 2);
}

void rectangle(ImDrawList* draw, ImVec2 origin, float scale, const ScreenRect& r, ui::Rgba colour) {
  draw->AddRect(ImVec2(origin.x + float(r.left) * scale, origin.y + float(r.top) * scale),
                ImVec2(origin.x + float(r.left + r.width) * scale, origin.y + float(r.top + r.height) * scale),
                u32(colour), 0, 0, 1.5f);
}

void screenshot(const CalibrationView& view, CalibrationActions& actions) {
  const CalibrationState& state = view.state;
  if (!state.shot) {
    ui::styled_text(state.calibration_busy ? "taking the screenshot..." : "no screenshot yet: press 'New screenshot'.",
                    colours::kGrey, {13}, "calibration shot");
    if (state.hover) actions.hover = std::optional<HoverPoint>();
    return;
  }
  const auto& shot = *state.shot;
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const float scale = calibration_shot_scale(available.x, available.y, shot.image.width, shot.image.height);
  const ImVec2 size(float(shot.image.width) * scale, float(shot.image.height) * scale);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##calibration_shot", size);
  ui::probe_item("calibration shot", fmt::format("{}x{}", shot.image.width, shot.image.height), ui::palette::kText);
  const bool hovered = ImGui::IsItemHovered();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (shot.texture.id != 0) {
    draw->AddImage(reinterpret_cast<ImTextureID>(shot.texture.id), origin, ImVec2(origin.x + size.x, origin.y + size.y));
  }
  const auto& current = view.marks.rows[state.current_step].entry;
  for (const auto& [key, point] : view.marks.points) {
    if (current.key != key) circle(draw, origin, scale, point, 4, kMarkBlue);
  }
  for (const auto& [key, rect] : view.marks.regions) {
    if (current.key != key) rectangle(draw, origin, scale, rect, kMarkBlue);
  }
  if (current.key) {
    if (const auto it = view.marks.regions.find(*current.key); it != view.marks.regions.end()) {
      rectangle(draw, origin, scale, it->second, kCurrent);
    } else if (const auto p = view.marks.points.find(*current.key); p != view.marks.points.end()) {
      circle(draw, origin, scale, p->second, 7, kCurrent);
    }
  } else if (current.slot < view.marks.chat_slots.size() &&
             view.marks.chat_slots[current.slot].position != ScreenPoint{0, 0}) {
    circle(draw, origin, scale, view.marks.chat_slots[current.slot].position, 7, kCurrent);
  }
  if (hovered) {
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const HoverPoint at{(mouse.x - origin.x) / scale, (mouse.y - origin.y) / scale};
    if (state.hover != at) actions.hover = at;
    if (state.first_corner) {
      const ImVec2 corner(origin.x + float(state.first_corner->x) * scale, origin.y + float(state.first_corner->y) * scale);
      draw->AddCircleFilled(corner, 4, u32(kCorner));
      draw->AddRect(ImVec2(std::min(corner.x, mouse.x), std::min(corner.y, mouse.y)),
                    ImVec2(std::max(corner.x, mouse.x), std::max(corner.y, mouse.y)), u32(kCorner), 0, 0, 1.5f);
    }
    if (clicked && !state.calibration_busy) actions.click = ScreenPoint{std::lround(at.x), std::lround(at.y)};
  } else if (state.hover) {
    actions.hover = std::optional<HoverPoint>();
  }
}

void status_lines(const CalibrationView& view) {
  const CalibrationState& state = view.state;
  if (!state.calibration_status.text.empty()) {
    ui::styled_text(state.calibration_status.text, state.calibration_status.colour, {12}, "calibration status");
  }
  if (state.shot) {
    const std::string warning = viewport_warning(state.shot->viewport, view.marks.viewport);
    if (!warning.empty()) ui::styled_text(warning, colours::kAmber, {11}, "calibration viewport");
  }
  const auto& current = view.marks.rows[state.current_step].entry;
  if (!current.key) return;
  for (const auto& [key, score] : state.match_scores) {
    if (key != *current.key) continue;
    const auto percent = fmt::format("{:.0f}", score * 100);
    if (score >= 0.8) {
      ui::styled_text(fmt::format("✔ this screen is recognized in the screenshot ({}%)", percent), colours::kGreen, {11},
                      "calibration score");
    } else {
      ui::styled_text(fmt::format("this screen is not in the screenshot ({}%)", percent), colours::kGrey, {11},
                      "calibration score");
    }
  }
}

void button_row(const CalibrationState& state, CalibrationActions& actions) {
  if (ui::fill_button("Close##calibration", ui::palette::kNeutral)) actions.close = true;
  ImGui::SameLine();
  bool advance = state.advance_after_mark;
  if (ImGui::Checkbox("Go to the next step automatically", &advance)) actions.advance_after_mark = advance;
  ui::probe_item("Go to the next step automatically", advance ? "[on]" : "[off]", ui::palette::kText);
  ImGui::SameLine();
  bool test = state.test_after_mark;
  if (ImGui::Checkbox("Click it in the game and take a new screenshot", &test)) actions.test_after_mark = test;
  ui::probe_item("Click it in the game and take a new screenshot", test ? "[on]" : "[off]", ui::palette::kText);
  ImGui::SameLine();
  const bool idle = !state.calibration_busy;
  if (ui::fill_button("Test##calibration", ui::palette::kMainAction, idle)) actions.test = true;
  ImGui::SameLine();
  if (ui::fill_button("Screenshot in 2s##calibration", ui::palette::kNeutral, idle)) actions.shot_later = true;
  ImGui::SameLine();
  if (ui::fill_button(idle ? "New screenshot##calibration" : "working...##calibration", ui::palette::kSetUp, idle)) {
    actions.shot_now = true;
  }
  ImGui::SameLine();
  if (ui::fill_button("Skip##calibration", ui::palette::kNeutral)) actions.next = true;
  ImGui::SameLine();
  if (ui::fill_button("Redo##calibration", ui::palette::kNeutral)) actions.clear = true;
}

}  // namespace

float calibration_shot_scale(float available_width, float available_height, std::uint32_t width,
                             std::uint32_t height) {
  if (width == 0 || height == 0) return 1;
  const float by_width = available_width / float(width);
  const float by_height = std::max(available_height - 80, 120.0f) / float(height);
  return std::max(std::min({by_width, by_height, 1.0f}), 0.01f);
}

CalibrationActions calibration_window_contents(const CalibrationView& view) {
  CalibrationActions actions;
  ImGui::BeginChild("##calibration_steps_group", ImVec2(kStepsWidth, 0), true);
  steps_group(view, actions);
  ImGui::EndChild();
  ImGui::SameLine(0, kGroupGap);
  ImGui::BeginChild("##calibration_shot_group", ImVec2(0, 0), true);
  description(view);
  ImGui::Dummy(ImVec2(0, 4));
  screenshot(view, actions);
  status_lines(view);
  button_row(view.state, actions);
  ImGui::EndChild();
  return actions;
}

}  // namespace qv::muster
