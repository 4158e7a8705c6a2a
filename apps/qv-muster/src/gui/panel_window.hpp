// The fixed, undecorated toolkit window that each panel of the main window
// draws into: a rectangle of the main viewport, its fill and inner margin.
#pragma once
#include <imgui.h>

#include "qv/ui/colour.hpp"

namespace qv::muster {

class PanelWindow {
 public:
  // `id` is the toolkit's window name ("##toolbar").
  PanelWindow(const char* id, ImVec2 pos, ImVec2 size, ui::Rgba fill, float margin);
  ~PanelWindow();
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;
};

// A line across the panel at its bottom or right edge, as panels are
// separated from their neighbours; called inside the panel's window.
void panel_separator_bottom(ImVec2 pos, ImVec2 size);
void panel_separator_right(ImVec2 pos, ImVec2 size);

}  // namespace qv::muster
