// The Settings window as drawn: three panels (tabs, content, footer), the
// blocks of the accounts and of every section of the schema.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "qv/base/path_text.hpp"
#include "qv/ui/dialogs.hpp"
#include "qv/ui/fill_button.hpp"
#include "qv/ui/settings_window.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"
#include "settings_blocks.hpp"

namespace qv::ui {
namespace look = settings_look;

namespace {

constexpr float kLabelWidth = 200.0f;
constexpr float kTextBoxWidth = 240.0f;
constexpr float kChoiceWidth = 170.0f;
constexpr float kTopGap = 6.0f;
constexpr float kFooterGap = 8.0f;

// The probe's name of a field's editor: "<section>.<field>".
std::string field_label(const std::string& section, const config::SettingField& field) {
  return fmt::format("{}.{}", section, field.key);
}

void settings_tabs(SettingsWindow& window) {
  const auto tab = [&window](const char* text, int index) {
    const std::string label = fmt::format("{}##tab", text);
    if (ImGui::Selectable(label.c_str(), window.tab == index, 0, ImGui::CalcTextSize(text))) window.tab = index;
    probe_item(label, window.tab == index ? fmt::format("{} [selected]", text) : std::string(text), palette::kText);
  };
  tab("General", 0);
  if (window.has_app_tab) {
    ImGui::SameLine();
    tab("Mustergate", 1);
  }
}

// Save at the right edge, Close to its left; true when Save was clicked.
bool settings_buttons(SettingsWindow& window, float right, float top) {
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float x = right - fill_button_width("Save##settings");
  ImGui::SetCursorPos(ImVec2(x, top));
  const bool save = fill_button("Save##settings", palette::kSetUp);
  x -= spacing + fill_button_width("Close##settings");
  ImGui::SetCursorPos(ImVec2(x, top));
  if (fill_button("Close##settings", palette::kNeutral)) window.open = false;
  return save;
}

// True when Save was clicked.
bool settings_footer(SettingsWindow& window) {
  const ImVec2 origin = ImGui::GetCursorPos();
  const float height = std::max(kFillButtonMinHeight, ImGui::GetFrameHeight());
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + (height - ImGui::GetTextLineHeight()) / 2));
  styled_text(window.status, window.status_colour, {}, "settings status");
  return settings_buttons(window, ImGui::GetWindowContentRegionMax().x, origin.y);
}

void choice_options(const config::SettingField& field, std::string& text) {
  for (const auto& choice : field.choices) {
    if (ImGui::Selectable(choice.c_str(), choice == text)) text = choice;
    probe_item(fmt::format("{}##choice", choice), choice, palette::kText);
  }
}

void setting_row(const std::string& section, const config::SettingField& field, SettingValue& value) {
  const std::string label = field_label(section, field);
  ImGui::PushID(label.c_str());
  const ImVec2 start = ImGui::GetCursorPos();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(field.label.c_str());
  ImGui::SameLine(start.x + kLabelWidth);
  if (bool* on = std::get_if<bool>(&value)) {
    look::check_box("##toggle", *on, label);
  } else {
    std::string& text = std::get<std::string>(value);
    if (field.kind == config::FieldKind::Choice) {
      ImGui::SetNextItemWidth(kChoiceWidth);
      if (ImGui::BeginCombo("##choice", text.c_str())) {
        choice_options(field, text);
        ImGui::EndCombo();
      }
      // Noted after the list: ending it makes the drop-down the last item again.
      probe_item(label, text, palette::kText);
    } else {
      look::text_box("##text", "", text, kTextBoxWidth, label);
      if (field.kind == config::FieldKind::Path) {
        ImGui::SameLine();
        const std::string button = fmt::format("...##{}", label);
        // The dialog blocks this thread until the user picks or cancels.
        if (ImGui::Button("...")) {
          if (auto picked = pick_file(field.label)) text = path_to_utf8(*picked);
        }
        probe_item(button, "...", palette::kText);
      }
    }
  }
  if (!field.help.empty()) {
    ImGui::SameLine();
    look::help(field.help, fmt::format("{} help", label));
  }
  ImGui::PopID();
}

void settings_section_body(const config::SettingsSection& section, SettingValues& values) {
  look::title(section.label);
  look::help(section.help, fmt::format("{} help", section.key));
  look::space(6);
  for (const auto& field : section.fields) {
    // Opening gives every field its value; one without is saved as its default.
    const auto it = values.find({section.key, field.key});
    if (it != values.end()) setting_row(section.key, field, it->second);
  }
}

void settings_sections(const std::vector<config::SettingsSection>& sections, SettingValues& values) {
  for (const auto& section : sections) {
    {
      look::Block block;
      settings_section_body(section, values);
    }
    look::space(look::kBlockGap);
  }
}

void settings_content(SettingsWindow& window) {
  if (window.tab == 1 && window.has_app_tab) {
    repair_posting(window.rows);
    {
      look::Block block;
      posting_accounts_section(posting_accounts(window.rows), window.rows);
    }
    look::space(look::kBlockGap);
    settings_sections({config::app_settings_section()}, window.values);
    return;
  }
  {
    look::Block block;
    accounts_section(window.rows);
  }
  look::space(look::kBlockGap);
  settings_sections(config::general_settings_schema(), window.values);
}

// True when Save was clicked.
bool settings_layout(SettingsWindow& window) {
  const ImGuiStyle& style = ImGui::GetStyle();
  look::space(kTopGap);
  settings_tabs(window);
  look::space(kTopGap);
  ImGui::Separator();

  const float footer = kFooterGap + std::max(kFillButtonMinHeight, ImGui::GetFrameHeight()) + kFooterGap +
                       style.ItemSpacing.y + 1;
  // Each tab scrolls on its own: a long General tab scrolled down leaves
  // the application's tab at its top.
  ImGui::PushID(window.tab);
  if (ImGui::BeginChild("##settings_content", ImVec2(0, -footer))) settings_content(window);
  ImGui::EndChild();
  ImGui::PopID();

  ImGui::Separator();
  look::space(kFooterGap);
  return settings_footer(window);
}

}  // namespace

void show_settings_window(GuiContext& gui, std::string_view viewport_id, const ChildWindowOptions& native,
                          SettingsWindow& window) {
  bool save = false;
  const bool still_open = gui.show_child_window(viewport_id, native, [&window, &save] {
    ScopedFont font({});
    const ImGuiViewport* view = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(view->WorkPos);
    ImGui::SetNextWindowSize(view->WorkSize);
    ImGui::Begin("##settings_window", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    save = settings_layout(window);
    ImGui::End();
  });
  if (!still_open) window.open = false;
  // After the window's frame: the question may block this thread, and the
  // new status shows in the next frame.
  if (save && window.open) save_settings(window);
}

}  // namespace qv::ui
