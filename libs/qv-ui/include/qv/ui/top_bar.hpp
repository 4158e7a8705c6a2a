// The buttons of the suite's top bar, drawn by the application's frame at
// the right end of its top bar. GUI thread only, inside a window of the
// current toolkit context.
#pragma once
#include <optional>

namespace qv::ui {

// What a click in the top bar asks the shell for.
enum class TopBarAction {
  Settings,  // open the Settings window
  Update,    // install the version on offer
};

// One fill_button "Settings" (dark fill) at the cursor's height, moved right
// to the window's right edge, usable only while no Settings window is open;
// a click sets `action`.
void top_bar_buttons(bool settings_open, std::optional<TopBarAction>& action);

}  // namespace qv::ui
