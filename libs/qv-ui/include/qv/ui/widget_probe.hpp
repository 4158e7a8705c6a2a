// What the last frame drew, labelled widget by labelled widget.
//
// Tests need to find a button by its label, read a status text and its
// colour, and know where to click. The toolkit keeps no such record, so the
// suite's widgets note themselves here as they are drawn: label, visible
// text, colour, rectangle, enabled. The probe is off unless a test turns it
// on (headless frames) or the program is started with QV_WIDGET_PROBE naming
// a file, to which the window shell then writes the list after each frame
// for a test driving the real window from outside.
//
// GUI thread only (the main window's frames).
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/ui/colour.hpp"

namespace qv::ui {

struct ProbedWidget {
  std::string label;  // as passed to the toolkit, id suffix included ("Search##manual")
  std::string text;   // what a person reads on it
  Rgba colour;        // its text colour, or its fill for a filled button
  float x = 0;        // rectangle in the window, logical points
  float y = 0;
  float width = 0;
  float height = 0;
  bool enabled = true;
  int missing_glyphs = 0;  // characters of `text` the current font draws as "?"
};

void set_widget_probe(bool on);
bool widget_probe_on();

// Starts a frame's list; the previous frame's becomes the one read back.
void probe_begin_frame();
void probe_end_frame();

// Notes the toolkit's last item under `label`, with the characters of
// `text` the current font has no glyph for. Free when the probe is off.
void probe_item(std::string_view label, std::string_view text, Rgba colour);

// The widgets of the last complete frame, in drawing order.
const std::vector<ProbedWidget>& probed_widgets();
// The first widget of the last frame whose label, or failing that visible
// text, equals `label`.
std::optional<ProbedWidget> find_probed(std::string_view label);

// The last frame's list as a JSON array of objects with the keys "label",
// "text", "colour" ([r, g, b]), "rect" ([x, y, w, h]), "enabled" and
// "missing_glyphs".
std::string probed_widgets_json();

// The file named by QV_WIDGET_PROBE, if any (read once).
const std::optional<std::filesystem::path>& widget_probe_file();

}  // namespace qv::ui
