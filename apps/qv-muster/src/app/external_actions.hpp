// What the "Discord / Telegram / WhatsApp" window asks for in one frame, and
// how the frame carries it out right after the window: the form's edits
// taken, the form saved when it changed or the window closed, and the test
// message checked and started. GUI thread only.
#pragma once
#include <optional>

#include "publishing/external/destinations.hpp"

namespace qv::muster {

class AppState;

struct ExternalActions {
  // The form with this frame's edits; set only when something changed.
  std::optional<ExternalDestinations> edited;
  std::optional<bool> show_keys;  // "show keys and tokens" toggled to this
  bool test = false;              // "Send test message"
  bool close = false;             // "Close" or the window's close box
};

void carry_out_external_actions(AppState& app, const ExternalActions& actions);

}  // namespace qv::muster
