// The panels of the main window. Each draws from the state and returns
// nothing yet; the actions panels raise are carried out by frame.cpp.
// GUI thread, inside the frame.
#pragma once

namespace qv::muster {

class AppState;

// The strip along the top edge.
void top_panel(AppState& app);

// The rest of the window: the application log.
void central_panel(AppState& app);

}  // namespace qv::muster
