#include "qv/ui/widget_probe.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <nlohmann/json.hpp>

#include "qv/base/path_text.hpp"
#include "qv/platform/folders.hpp"

namespace qv::ui {
namespace {

struct ProbeState {
  bool on = false;
  std::vector<ProbedWidget> drawing;
  std::vector<ProbedWidget> last;
};

ProbeState& state() {
  static ProbeState s;
  return s;
}

// The characters of `text` that the current font lacks (line breaks and
// other control characters draw nothing and are not counted).
int missing_glyphs(std::string_view text) {
  const ImFont* font = ImGui::GetFont();
  int missing = 0;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    unsigned int c = 0;
    const int length = ImTextCharFromUtf8(&c, at, end);
    if (length <= 0) break;
    at += length;
    if (c < 0x20 || c == 0x7F) continue;
    missing += c > IM_UNICODE_CODEPOINT_MAX || font == nullptr || font->FindGlyphNoFallback(ImWchar(c)) == nullptr;
  }
  return missing;
}

}  // namespace

void set_widget_probe(bool on) {
  ProbeState& s = state();
  s.on = on;
  if (!on) {
    s.drawing.clear();
    s.last.clear();
  }
}
bool widget_probe_on() { return state().on; }

void probe_begin_frame() { state().drawing.clear(); }

void probe_end_frame() {
  ProbeState& s = state();
  if (s.on) s.last.swap(s.drawing);
  s.drawing.clear();
}

void probe_item(std::string_view label, std::string_view text, Rgba colour) {
  ProbeState& s = state();
  if (!s.on) return;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  s.drawing.push_back(ProbedWidget{std::string(label), std::string(text), colour, min.x - origin.x, min.y - origin.y,
                                   max.x - min.x, max.y - min.y,
                                   (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) == 0, missing_glyphs(text)});
}

const std::vector<ProbedWidget>& probed_widgets() { return state().last; }

std::optional<ProbedWidget> find_probed(std::string_view label) {
  for (const ProbedWidget& w : state().last) {
    if (w.label == label) return w;
  }
  for (const ProbedWidget& w : state().last) {
    if (w.text == label) return w;
  }
  return std::nullopt;
}

std::string probed_widgets_json() {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const ProbedWidget& w : state().last) {
    list.push_back({{"label", w.label},
                    {"text", w.text},
                    {"colour", {w.colour.r, w.colour.g, w.colour.b}},
                    {"rect", {w.x, w.y, w.width, w.height}},
                    {"enabled", w.enabled},
                    {"missing_glyphs", w.missing_glyphs}});
  }
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

const std::optional<std::filesystem::path>& widget_probe_file() {
  static const std::optional<std::filesystem::path> file = []() -> std::optional<std::filesystem::path> {
    if (auto value = platform::env("QV_WIDGET_PROBE")) return qv::path_from_utf8(*value);
    return std::nullopt;
  }();
  return file;
}

}  // namespace qv::ui
