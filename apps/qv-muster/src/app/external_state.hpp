// The state of the "Discord / Telegram / WhatsApp" window: the form of the
// external destinations as the user edits it, its status line, the copy
// that the auto search's external sender reads, and what a save keeps.
//
// The form is read once at start from "destinos_externos". A credential
// that is stored sealed but does not open here (sealed under another key)
// reads as empty; its stored text is kept and written back unchanged until
// the user types a new one, so no save wipes it, and its warning stays on
// show. GUI thread only; the shared copy guards itself.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/status_line.hpp"
#include "publishing/external/destinations.hpp"
#include "publishing/external/external_poster.hpp"
#include "qv/base/result.hpp"
#include "qv/config/json_values.hpp"

namespace qv::muster {

struct ExternalState {
  ExternalDestinations external_destinations;  // the form
  StatusLine external_status{{}, colours::kGrey};
  std::shared_ptr<SharedDestinations> shared_external_destinations;
  bool external_window_open = false;
  bool external_show_keys = false;  // "show keys and tokens"; never saved
  bool external_test_running = false;
  // The warnings of the credentials that did not open, shown in the window.
  std::vector<std::string> warnings;
  // JSON key of such a credential to its stored text, written back as it
  // was until a new value is typed.
  std::map<std::string, std::string> kept_credentials;

  // Takes an edit of the form: a kept credential whose field now holds a
  // text gives way to it (and its warning goes).
  void edit(const ExternalDestinations& form);
  // The "destinos_externos" value of the form, kept credentials included;
  // the error when sealing fails (nothing may be written then).
  Result<config::Json> to_json() const;
};

// The window's state from "busca_automatica" (its key "destinos_externos";
// missing reads as an empty object), with the start values.
ExternalState external_from_settings(const config::Json& search);

// The JSON keys of the four credentials, in form order.
inline constexpr const char* kCredentialKeys[] = {"discord_webhook", "telegram_token", "whatsapp_token",
                                                  "whatsapp_apikey"};

}  // namespace qv::muster
