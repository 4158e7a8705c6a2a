// The settings of the external destinations (a Discord webhook, a Telegram
// bot, WhatsApp through CallMeBot or the Cloud API), their check before a
// search or a test message, and the message text made from their template.
//
// The settings live as the object "destinos_externos" inside
// "busca_automatica" of config/config.json. The four credentials (webhook
// URL, bot token, Cloud API token, CallMeBot key) are held in memory as
// plain text and only ever written sealed by the platform's per-user
// protection; a file that holds them in plain text still reads.
// Pure functions over values; any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/base/result.hpp"

namespace qv::muster {

// The template used when the stored one is blank.
inline constexpr const char* kDefaultMessageTemplate = "Mercenary Exchange K{k} X:{x} Y:{y} ({marches} march(es))";

// The hosts of the four services; every request of this module goes to one
// of them over HTTPS.
inline constexpr const char* kDiscordHost = "discord.com";
inline constexpr const char* kDiscordOldHost = "discordapp.com";
inline constexpr const char* kTelegramHost = "api.telegram.org";
inline constexpr const char* kCallMeBotHost = "api.callmebot.com";
inline constexpr const char* kGraphApiHost = "graph.facebook.com";

enum class WhatsAppMode { CallMeBot, CloudApi };

struct ExternalDestinations {
  // Read and written back unchanged; nothing here acts on it. Key "game_chat". Default: true.
  bool game_chat = true;
  // The message with "{k}", "{x}", "{y}" and "{marches}"; kept as typed, never
  // trimmed. Key "template". Default: kDefaultMessageTemplate.
  std::string message_template = kDefaultMessageTemplate;
  // Key "discord_on". Default: false.
  bool discord_on = false;
  // The webhook URL (a credential). Key "discord_webhook". Default: "".
  std::string discord_webhook;
  // Key "telegram_on". Default: false.
  bool telegram_on = false;
  // The bot token (a credential). Key "telegram_token". Default: "".
  std::string telegram_token;
  // The chat id: a group's begins with -100, a channel may be "@name".
  // Key "telegram_chat". Default: "".
  std::string telegram_chat;
  // Key "whatsapp_on". Default: false.
  bool whatsapp_on = false;
  // Key "whatsapp_mode": "callmebot" exactly selects CallMeBot, anything
  // else the Cloud API. Default: CloudApi.
  WhatsAppMode whatsapp_mode = WhatsAppMode::CloudApi;
  // The Cloud API access token (a credential). Key "whatsapp_token". Default: "".
  std::string whatsapp_token;
  // The Cloud API phone number id of the sender. Key "whatsapp_phone_id". Default: "".
  std::string whatsapp_phone_id;
  // The destination number with country code. Key "whatsapp_to". Default: "".
  std::string whatsapp_to;
  // The CallMeBot API key (a credential). Key "whatsapp_apikey". Default: "".
  std::string whatsapp_apikey;

  bool operator==(const ExternalDestinations&) const = default;
};

// The destinations read from the "destinos_externos" value; anything but an
// object gives all defaults, a value of the wrong JSON type its field's
// default. Texts are held as stored (not trimmed); a credential sealed by
// this user opens, any other text that was never sealed is taken as it is,
// and one that is sealed but does not open (another user's key, a lost key
// file) reads as empty and adds a warning naming its key to `warnings`.
// Never fails.
ExternalDestinations destinations_from_json(const nlohmann::ordered_json& value,
                                            std::vector<std::string>* warnings = nullptr);

// The thirteen keys in their fixed order; every text but the template is
// trimmed, and each non-empty credential sealed. When sealing fails, the
// error, and the caller writes nothing: a credential never goes to disk in
// the clear.
Result<nlohmann::ordered_json> destinations_to_json(const ExternalDestinations& destinations);

// Seals, in place, every credential of a stored "destinos_externos" object
// that is still in the clear (typed into the file by hand): trimmed, then
// sealed. Sealed texts, empty ones and other keys stay as they are; a
// value that is no object is left alone. The error when sealing fails;
// the caller then writes nothing, so a credential never goes back to disk
// in the clear.
Result<void> seal_stored_credentials(nlohmann::ordered_json& destinations);

// At least one of Discord, Telegram and WhatsApp is switched on.
bool any_destination_enabled(const ExternalDestinations& destinations);

// "Discord", "Telegram", "WhatsApp", each when switched on, in that order.
std::vector<std::string> enabled_destination_names(const ExternalDestinations& destinations);

// The problems of the switched-on destinations, one text each, in a fixed
// order; empty when all is well.
std::vector<std::string> validate_destinations(const ExternalDestinations& destinations);

// The template (the default when blank) with "{k}", "{x}", "{y}" and then
// "{marches}" replaced, each everywhere; other braces stay.
std::string destination_message_text(const ExternalDestinations& destinations, std::int64_t k, std::int64_t x,
                                     std::int64_t y, std::uint64_t marches);

// The ASCII digits of `text`, in order.
std::string digits_only(const std::string& text);

}  // namespace qv::muster
