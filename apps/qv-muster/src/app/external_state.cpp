#include "app/external_state.hpp"

#include <algorithm>

#include "qv/config/text.hpp"
#include "qv/platform/secret.hpp"

namespace qv::muster {
namespace {

const std::string& credential_field(const ExternalDestinations& form, std::string_view key) {
  if (key == "discord_webhook") return form.discord_webhook;
  if (key == "telegram_token") return form.telegram_token;
  if (key == "whatsapp_token") return form.whatsapp_token;
  return form.whatsapp_apikey;
}

bool blank(const std::string& text) { return config::trim_space(text).empty(); }

}  // namespace

ExternalState external_from_settings(const config::Json& search) {
  ExternalState state;
  const config::Json empty = config::Json::object();
  const auto it = search.is_object() ? search.find("destinos_externos") : search.end();
  const config::Json& stored = search.is_object() && it != search.end() ? *it : empty;
  state.external_destinations = destinations_from_json(stored, &state.warnings);
  if (stored.is_object()) {
    for (const char* key : kCredentialKeys) {
      const auto value = stored.find(key);
      if (value == stored.end() || !value->is_string()) continue;
      if (platform::unprotect_secret(value->get<std::string>()).form == platform::SecretForm::Unopenable) {
        state.kept_credentials[key] = value->get<std::string>();
      }
    }
  }
  state.shared_external_destinations = std::make_shared<SharedDestinations>();
  state.shared_external_destinations->value = state.external_destinations;
  return state;
}

void ExternalState::edit(const ExternalDestinations& form) {
  external_destinations = form;
  for (auto it = kept_credentials.begin(); it != kept_credentials.end();) {
    if (blank(credential_field(form, it->first))) {
      ++it;
      continue;
    }
    const std::string quoted = "\"" + it->first + "\"";
    std::erase_if(warnings, [&](const std::string& w) { return w.find(quoted) != std::string::npos; });
    it = kept_credentials.erase(it);
  }
}

Result<config::Json> ExternalState::to_json() const {
  auto json = destinations_to_json(external_destinations);
  if (!json) return json;
  for (const auto& [key, stored] : kept_credentials) {
    if (blank(credential_field(external_destinations, key))) (*json)[key] = stored;
  }
  return json;
}

}  // namespace qv::muster
