#include "publishing/external/destinations.hpp"

#include <fmt/format.h>

#include <string_view>

#include "qv/config/text.hpp"
#include "qv/platform/secret.hpp"

namespace qv::muster {

namespace {

using Json = nlohmann::ordered_json;
using config::trim_space;

constexpr std::string_view kWebhookPath = "/api/webhooks/";

bool read_flag(const Json& object, const char* key, bool default_value) {
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() ? it->get<bool>() : default_value;
}

std::string read_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A credential as stored: opened when we sealed it, as it is when it was
// never sealed, empty (with a warning) when it is sealed but will not open,
// so noise is never taken for the credential and sealed again.
std::string read_credential(const Json& object, const char* key, std::vector<std::string>* warnings) {
  const std::string stored = read_text(object, key);
  auto opened = platform::unprotect_secret(stored);
  if (opened.form == platform::SecretForm::Unopenable && warnings) {
    warnings->push_back(fmt::format("External destinations: \"{}\" could not be opened ({}); enter it again",
                                    key, opened.error));
  }
  return std::move(opened.text);
}

Result<std::string> seal_credential(const std::string& plain, const char* key) {
  const std::string trimmed = trim_space(plain);
  if (trimmed.empty()) return std::string();
  auto sealed = platform::protect_secret(trimmed);
  if (!sealed) return fail(fmt::format("\"{}\" could not be sealed: {}", key, sealed.error()));
  return sealed;
}

std::string replace_all(std::string text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

ExternalDestinations destinations_from_json(const Json& value, std::vector<std::string>* warnings) {
  static const Json kEmpty = Json::object();
  const Json& object = value.is_object() ? value : kEmpty;
  ExternalDestinations d;
  d.game_chat = read_flag(object, "game_chat", true);
  d.message_template = read_text(object, "template");
  if (trim_space(d.message_template).empty()) d.message_template = kDefaultMessageTemplate;
  d.discord_on = read_flag(object, "discord_on", false);
  d.discord_webhook = read_credential(object, "discord_webhook", warnings);
  d.telegram_on = read_flag(object, "telegram_on", false);
  d.telegram_token = read_credential(object, "telegram_token", warnings);
  d.telegram_chat = read_text(object, "telegram_chat");
  d.whatsapp_on = read_flag(object, "whatsapp_on", false);
  d.whatsapp_mode = read_text(object, "whatsapp_mode") == "callmebot" ? WhatsAppMode::CallMeBot : WhatsAppMode::CloudApi;
  d.whatsapp_token = read_credential(object, "whatsapp_token", warnings);
  d.whatsapp_phone_id = read_text(object, "whatsapp_phone_id");
  d.whatsapp_to = read_text(object, "whatsapp_to");
  d.whatsapp_apikey = read_credential(object, "whatsapp_apikey", warnings);
  return d;
}

Result<Json> destinations_to_json(const ExternalDestinations& d) {
  auto webhook = seal_credential(d.discord_webhook, "discord_webhook");
  if (!webhook) return fail(webhook.error());
  auto bot_token = seal_credential(d.telegram_token, "telegram_token");
  if (!bot_token) return fail(bot_token.error());
  auto cloud_token = seal_credential(d.whatsapp_token, "whatsapp_token");
  if (!cloud_token) return fail(cloud_token.error());
  auto api_key = seal_credential(d.whatsapp_apikey, "whatsapp_apikey");
  if (!api_key) return fail(api_key.error());

  Json out = Json::object();
  out["game_chat"] = d.game_chat;
  out["template"] = d.message_template;
  out["discord_on"] = d.discord_on;
  out["discord_webhook"] = *webhook;
  out["telegram_on"] = d.telegram_on;
  out["telegram_token"] = *bot_token;
  out["telegram_chat"] = trim_space(d.telegram_chat);
  out["whatsapp_on"] = d.whatsapp_on;
  out["whatsapp_mode"] = d.whatsapp_mode == WhatsAppMode::CallMeBot ? "callmebot" : "cloud";
  out["whatsapp_token"] = *cloud_token;
  out["whatsapp_phone_id"] = trim_space(d.whatsapp_phone_id);
  out["whatsapp_to"] = trim_space(d.whatsapp_to);
  out["whatsapp_apikey"] = *api_key;
  return out;
}

Result<void> seal_stored_credentials(Json& destinations) {
  if (!destinations.is_object()) return {};
  for (const char* key : {"discord_webhook", "telegram_token", "whatsapp_token", "whatsapp_apikey"}) {
    const auto it = destinations.find(key);
    if (it == destinations.end() || !it->is_string()) continue;
    const std::string stored = it->get<std::string>();
    if (platform::unprotect_secret(stored).form != platform::SecretForm::NotSealed) continue;
    auto sealed = seal_credential(stored, key);
    if (!sealed) return fail(sealed.error());
    *it = std::move(*sealed);
  }
  return {};
}

bool any_destination_enabled(const ExternalDestinations& d) { return d.discord_on || d.telegram_on || d.whatsapp_on; }

std::vector<std::string> enabled_destination_names(const ExternalDestinations& d) {
  std::vector<std::string> names;
  if (d.discord_on) names.emplace_back("Discord");
  if (d.telegram_on) names.emplace_back("Telegram");
  if (d.whatsapp_on) names.emplace_back("WhatsApp");
  return names;
}

std::vector<std::string> validate_destinations(const ExternalDestinations& d) {
  std::vector<std::string> problems;
  if (d.discord_on) {
    const std::string webhook = trim_space(d.discord_webhook);
    const std::string prefix = fmt::format("https://{}{}", kDiscordHost, kWebhookPath);
    const std::string old_prefix = fmt::format("https://{}{}", kDiscordOldHost, kWebhookPath);
    if (!webhook.starts_with(prefix) && !webhook.starts_with(old_prefix)) {
      problems.push_back("Discord: the webhook URL must start with " + prefix);
    }
  }
  if (d.telegram_on) {
    if (trim_space(d.telegram_token).find(':') == std::string::npos) {
      problems.emplace_back("Telegram: the bot token looks like 908172:QRS... (from @BotFather)");
    }
    if (trim_space(d.telegram_chat).empty()) {
      problems.emplace_back("Telegram: the chat id is missing (a group id starts with -100)");
    }
  }
  if (d.whatsapp_on) {
    if (digits_only(d.whatsapp_to).size() < 8) {
      problems.emplace_back("WhatsApp: the destination number (with country code) is missing");
    }
    if (d.whatsapp_mode == WhatsAppMode::CallMeBot) {
      if (trim_space(d.whatsapp_apikey).empty()) problems.emplace_back("CallMeBot: the API key is missing");
    } else if (trim_space(d.whatsapp_token).empty() || digits_only(d.whatsapp_phone_id).empty()) {
      problems.emplace_back("WhatsApp Cloud API: the access token and the phone number id are needed");
    }
  }
  return problems;
}

std::string destination_message_text(const ExternalDestinations& d, std::int64_t k, std::int64_t x, std::int64_t y,
                                     std::uint64_t marches) {
  std::string text = trim_space(d.message_template).empty() ? std::string(kDefaultMessageTemplate)
                                                              : d.message_template;
  text = replace_all(std::move(text), "{k}", std::to_string(k));
  text = replace_all(std::move(text), "{x}", std::to_string(x));
  text = replace_all(std::move(text), "{y}", std::to_string(y));
  return replace_all(std::move(text), "{marches}", std::to_string(marches));
}

std::string digits_only(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

}  // namespace qv::muster
