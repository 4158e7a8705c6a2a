// The suite's top bar: the application's name and version, the update row
// and the Settings button at the right end.
//
// GUI thread only, inside a window of the current toolkit context; each
// function draws and sets the action slot when something was clicked, the
// shell carries it out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/ui/update_state.hpp"

namespace qv::ui {

// What a click in the top bar asks the shell for.
enum class TopBarAction {
  Settings,  // open the Settings window
  Update,    // install the version on offer
};

// The update row's text after the version label, by state: empty for Idle.
std::string update_row_text(const UpdateState& state);
// The button of the update row, empty when the state has none.
std::string update_row_button(const UpdateState& state);

// The bar's content as one row of `height`, items centred vertically: the
// "<name> v<version>" label, the update state's text and button, then
// top_bar_buttons at the right end.
void update_row(std::string_view app_name, std::string_view app_version, const UpdateState& state,
                bool settings_open, float height, std::optional<TopBarAction>& action);

// One fill_button "Settings" (dark fill) at the cursor's height, moved right
// to the window's right edge, usable only while no Settings window is open;
// a click sets `action`.
void top_bar_buttons(bool settings_open, std::optional<TopBarAction>& action);

// The height of the row update_row draws.
float update_row_height();

}  // namespace qv::ui
