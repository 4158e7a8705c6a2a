// The fixed, undecorated toolkit window that a band of a main window draws
// into (the suite's top bar, an application's panels): a rectangle of the
// main viewport with its fill and inner padding, never moved, scrolled by
// the wheel or brought to the front.
//
// GUI thread only, inside a frame of the current toolkit context.
#pragma once
#include <imgui.h>

#include "qv/ui/colour.hpp"

namespace qv::ui {

// The window from construction to the end of the scope.
class PanelWindow {
 public:
  // `id` is the toolkit's window name ("##toolbar").
  PanelWindow(const char* id, ImVec2 pos, ImVec2 size, Rgba fill, ImVec2 padding);
  ~PanelWindow();
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;
};

// A line across the panel at its bottom or right edge, as panels are
// separated from their neighbours; called inside the panel's window.
void panel_separator_bottom(ImVec2 pos, ImVec2 size);
void panel_separator_right(ImVec2 pos, ImVec2 size);

}  // namespace qv::ui
