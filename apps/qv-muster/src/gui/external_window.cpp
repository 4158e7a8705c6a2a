#include "gui/external_window.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "qv/ui/fill_button.hpp"
#include "qv/ui/styled_text.hpp"
#include "qv/ui/visuals.hpp"
#include "qv/ui/widget_probe.hpp"
#include "qv/ui/text_box.hpp"

namespace qv::muster {
namespace {

constexpr ui::TextStyle kHelp{10.5f};
constexpr ui::TextStyle kLabel{11};
constexpr ui::TextStyle kStrong{13, true};
constexpr float kLabelWidth = 130;
constexpr float kLabelHeight = 20;
constexpr float kModeWidth = 220;

constexpr const char* kCloudApi = "WhatsApp Cloud API (Meta)";
constexpr const char* kCallMeBot = "CallMeBot (own number)";
constexpr const char* kNumberHint = "number with country code, e.g. 5511987654321";

void help(std::string_view text) { ui::styled_text(text, colours::kGrey, kHelp); }

void separator() {
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6));
}

// One "*" per character, as the masked field shows it.
std::string masked(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if ((c & 0xC0) != 0x80) out += '*';
  }
  return out;
}

// A field row: the label in a 130 x 20 box, then the field across the rest.
// True when its text changed in this frame.
bool field_row(const char* label, std::string& text, const char* hint, bool hidden) {
  const ImVec2 start = ImGui::GetCursorPos();
  ImGui::Dummy(ImVec2(kLabelWidth, kLabelHeight));
  ImGui::SetCursorPos(ImVec2(start.x, start.y + (kLabelHeight - ImGui::GetTextLineHeight()) / 2));
  ui::styled_text(label, ui::palette::kText, kLabel, fmt::format("{}##label", label));
  ImGui::SetCursorPos(ImVec2(start.x + kLabelWidth, start.y));
  ImGui::SetNextItemWidth(-1);
  const ImGuiInputTextFlags flags = hidden ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None;
  const bool changed = ui::input_text_with_hint(fmt::format("##{}", label).c_str(), hint, text, flags);
  ui::probe_item(label, hidden ? masked(text) : text, ui::palette::kText);
  return changed;
}

// A section's switch: a checkbox with its name in strong text.
bool section_switch(const char* name, bool& on) {
  ui::ScopedFont strong(kStrong);
  const bool changed = ImGui::Checkbox(name, &on);
  ui::probe_item(name, fmt::format("{} [{}]", name, on ? "on" : "off"), ui::palette::kText);
  return changed;
}

}  // namespace

bool whatsapp_mode_combo(WhatsAppMode& mode) {
  const ImVec2 start = ImGui::GetCursorPos();
  ImGui::Dummy(ImVec2(kLabelWidth, kLabelHeight));
  ImGui::SetCursorPos(ImVec2(start.x, start.y + (kLabelHeight - ImGui::GetTextLineHeight()) / 2));
  ui::styled_text("Service", ui::palette::kText, kLabel, "Service##label");
  ImGui::SetCursorPos(ImVec2(start.x + kLabelWidth, start.y));
  ImGui::SetNextItemWidth(kModeWidth);
  const char* shown = mode == WhatsAppMode::CallMeBot ? kCallMeBot : kCloudApi;
  bool chosen = false;
  if (ImGui::BeginCombo("##whatsapp_mode", shown)) {
    const std::pair<const char*, WhatsAppMode> entries[] = {{kCloudApi, WhatsAppMode::CloudApi},
                                                            {kCallMeBot, WhatsAppMode::CallMeBot}};
    for (const auto& [text, value] : entries) {
      if (ImGui::Selectable(text, value == mode)) {
        mode = value;
        chosen = true;
      }
      ui::probe_item(fmt::format("{}##choice", text), text, ui::palette::kText);
    }
    ImGui::EndCombo();
  }
  ui::probe_item("Service", shown, ui::palette::kText);
  return chosen;
}

void external_buttons(const ExternalState& state, ExternalActions& actions) {
  const bool running = state.external_test_running;
  const char* test = running ? "sending...##external_test" : "Send test message##external_test";
  if (ui::fill_button(test, ui::palette::kMainAction, !running)) {
    actions.test = true;
  }
  ImGui::SameLine();
  if (ui::fill_button("Close##external", ui::palette::kNeutral)) actions.close = true;
}

ExternalActions external_form(const ExternalState& state) {
  ExternalActions actions;
  ExternalDestinations form = state.external_destinations;
  bool changed = false;
  const bool hide = !state.external_show_keys;

  help("How the houses go to the game chat (through the screen and/or the network) is set in Chat options.");
  ImGui::Dummy(ImVec2(0, 4));
  ui::styled_text("Message", ui::palette::kText, kStrong);
  changed |= field_row("Text", form.message_template, "{k} {x} {y} {marches}", false);
  help(fmt::format("{{k}} realm, {{x}} {{y}} coordinates, {{marches}} marches.  Example: {}",
                   destination_message_text(form, 12, 216, 232, 2)));
  bool show_keys = state.external_show_keys;
  if (ImGui::Checkbox("show keys and tokens", &show_keys)) actions.show_keys = show_keys;
  ui::probe_item("show keys and tokens", show_keys ? "show keys and tokens [on]" : "show keys and tokens [off]",
                 ui::palette::kText);

  separator();
  changed |= section_switch("Discord", form.discord_on);
  if (form.discord_on) {
    changed |= field_row("Webhook URL", form.discord_webhook, "https://discord.com/api/webhooks/...", hide);
    help("In Discord: channel settings > Integrations > Webhooks > New webhook > Copy webhook URL.");
  }

  separator();
  changed |= section_switch("Telegram", form.telegram_on);
  if (form.telegram_on) {
    changed |= field_row("Bot token", form.telegram_token, "123456789:ABCdefGhIJ...", hide);
    changed |= field_row("Chat id", form.telegram_chat, "-100... (group) or @channel", false);
    help("Create a bot with @BotFather and add it to the group. The group id appears in");
    help("https://api.telegram.org/bot<TOKEN>/getUpdates after someone writes in the group.");
  }

  separator();
  changed |= section_switch("WhatsApp", form.whatsapp_on);
  if (form.whatsapp_on) {
    changed |= whatsapp_mode_combo(form.whatsapp_mode);
    if (form.whatsapp_mode == WhatsAppMode::CallMeBot) {
      changed |= field_row("Your number", form.whatsapp_to, kNumberHint, false);
      changed |= field_row("API key", form.whatsapp_apikey, "from the CallMeBot activation message", hide);
      help("Free, but it only sends to the number that activated the key (see www.callmebot.com).");
      help("Good for being notified yourself; it does not post in groups.");
    } else {
      changed |= field_row("Access token", form.whatsapp_token, "EAA...", hide);
      changed |= field_row("Phone number id", form.whatsapp_phone_id, "the sender's id in Meta", false);
      changed |= field_row("Send to", form.whatsapp_to, kNumberHint, false);
      help("Needs a WhatsApp Business account in Meta for Developers. Free text only reaches someone who\n"
           "wrote to that number in the last 24 h; outside that, Meta requires approved templates.");
    }
  }

  separator();
  // Credentials kept from the file that could not be opened here.
  for (const auto& warning : state.warnings) {
    ui::styled_text(fmt::format("⚠ {}", warning), colours::kAmber, kLabel, "external warning");
  }
  for (const auto& problem : validate_destinations(form)) {
    ui::styled_text(fmt::format("⚠ {}", problem), colours::kAmber, kLabel, "external problem");
  }
  external_buttons(state, actions);
  if (!state.external_status.text.empty()) {
    ui::styled_text(state.external_status.text, state.external_status.colour, kLabel, "external status");
  }
  if (changed) actions.edited = std::move(form);
  return actions;
}

ExternalActions external_window(const ExternalState& state) {
  ExternalActions actions;
  ImGui::BeginChild("##external_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
  actions = external_form(state);
  ImGui::EndChild();
  return actions;
}

}  // namespace qv::muster
