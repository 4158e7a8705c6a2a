// The panels of the main window. Each draws from the state and returns the
// actions its widgets asked for; frame.cpp carries them out right after the
// panel, so no panel changes the state while it is drawn. GUI thread,
// inside the frame.
#pragma once
#include <optional>
#include <string>

#include "gui/search_panel.hpp"

namespace qv::muster {

class AppState;

struct ToolbarActions {
  bool toggle_connection = false;
  bool open_windows = false;
  float bottom = 0;  // where the toolbar ends (WindowLayout::toolbar_bottom)
};
// The toolbar under the strip: title, connection dot and buttons.
ToolbarActions top_panel(const AppState& app);

// The panel along the left edge that holds the search controls.
SearchPanelActions side_panel(const AppState& app);

struct CentralActions {
  bool copy_houses = false;
  bool clear_houses = false;
  std::optional<bool> chat_posting;  // "Send to chat" changed to this
  bool open_chat_options = false;
  bool open_external = false;
  bool start_calibration = false;
  std::optional<std::size_t> clicked_house;
  float status_height = 0;  // the status block's height this frame (WindowLayout)
};
// The rest of the window: houses found, the status block and the log.
CentralActions central_panel(const AppState& app);

}  // namespace qv::muster
