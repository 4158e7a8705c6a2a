// The suite's top bar: the application's name and version, the update row
// and the Settings button at the right end.
//
// GUI thread only, inside a window of the current toolkit context; each
// function draws and gives what was clicked, the shell carries it out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/ui/update_state.hpp"

namespace qv::ui {

enum class TopBarAction { Update, Settings };

// The update row's text after the version label, by state: empty for Idle.
std::string update_row_text(const UpdateState& state);
// The button of the update row, empty when the state has none.
std::string update_row_button(const UpdateState& state);

// The bar's content as one row centred vertically in `height`: the
// "<name> v<version>" label, the update state's text and button, then
// top_bar_buttons at the right end.
std::optional<TopBarAction> update_row(std::string_view app_name, std::string_view app_version,
                                       const UpdateState& state, bool settings_open, float height);

// The "Settings" button, enabled only while no Settings window is open.
std::optional<TopBarAction> top_bar_buttons(bool settings_open);

// The height of the row update_row draws.
float update_row_height();

}  // namespace qv::ui
