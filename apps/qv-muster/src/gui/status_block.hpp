// The status block at the bottom of the central panel: who posts where,
// the posting switches and option buttons, one line per game window, the
// progress bar and text, and the log view. GUI thread, inside the central
// panel.
#pragma once
#include "gui/panels.hpp"

namespace qv::muster {

class AppState;

void status_block(const AppState& app, CentralActions& actions);

}  // namespace qv::muster
