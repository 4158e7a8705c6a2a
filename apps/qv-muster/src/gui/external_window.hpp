// The contents of the "Discord / Telegram / WhatsApp" window: the message
// template with its live example, the three destinations with their
// fields (credentials masked unless "show keys and tokens" is on), the
// problems of the form, the test and Close buttons and the status line.
//
// Drawn from a const view of the window's state; every edit comes back in
// the actions as an edited copy of the form, and the frame carries it out
// right after (app/external_actions.hpp). Labelled widgets are noted in
// the widget probe (a masked field's text as one "*" per character). GUI
// thread, inside the window.
#pragma once
#include "app/external_actions.hpp"
#include "app/external_state.hpp"

namespace qv::muster {

// The window's contents: a vertical scroll area holding external_form.
ExternalActions external_window(const ExternalState& state);

// The form, top to bottom, as the window shows it.
ExternalActions external_form(const ExternalState& state);

// The WhatsApp service row; true when an entry was chosen.
bool whatsapp_mode_combo(WhatsAppMode& mode);
// The button row ("Send test message" / "sending...", "Close").
void external_buttons(const ExternalState& state, ExternalActions& actions);

}  // namespace qv::muster
