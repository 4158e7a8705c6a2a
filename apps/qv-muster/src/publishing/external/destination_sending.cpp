#include "publishing/external/destination_sending.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "qv/config/text.hpp"

namespace qv::muster {
namespace {

using Json = nlohmann::ordered_json;
using config::first_chars;
using config::trim_space;

constexpr std::size_t kErrorTextChars = 200;
constexpr std::size_t kShortestMaskedSecret = 4;

Json parse_body(const std::string& body) { return Json::parse(body, nullptr, /*allow_exceptions=*/false); }

// "HTTP {status}: {text}" with `text` masked and cut, or "HTTP {status}".
std::string status_text(std::uint16_t status, const Json* text, const std::vector<std::string>& secrets) {
  if (text == nullptr || !text->is_string()) return fmt::format("HTTP {}", status);
  return fmt::format("HTTP {}: {}", status, first_chars(mask_secrets(text->get<std::string>(), secrets), kErrorTextChars));
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

// Either the elapsed milliseconds or the error text of one destination.
using Outcome = std::optional<std::string>;  // The error; nothing on success.

Outcome send_discord(const ExternalDestinations& d, HttpClient& client, const std::string& message,
                     const std::vector<std::string>& secrets) {
  const std::string webhook = trim_space(d.discord_webhook);
  if (!webhook.starts_with(fmt::format("https://{}/", kDiscordHost)) &&
      !webhook.starts_with(fmt::format("https://{}/", kDiscordOldHost))) {
    return "invalid webhook URL";
  }
  const std::string url = webhook + (webhook.find('?') != std::string::npos ? "&" : "?") + "wait=true";
  auto answer = client.request("POST", url, {}, Json{{"content", message}});
  if (!answer) return mask_secrets(answer.error(), secrets);
  if (success_status(answer->status)) return std::nullopt;
  return http_error_text(answer->status, answer->body, "message", secrets);
}

Outcome send_telegram(const ExternalDestinations& d, HttpClient& client, const std::string& message,
                      const std::vector<std::string>& secrets) {
  const std::string token = trim_space(d.telegram_token);
  if (token.empty() || token.find('/') != std::string::npos) return "invalid bot token";
  const std::string url = fmt::format("https://{}/bot{}/sendMessage", kTelegramHost, token);
  Json body = Json::object();
  body["chat_id"] = trim_space(d.telegram_chat);
  body["text"] = message;
  body["disable_web_page_preview"] = true;
  auto answer = client.request("POST", url, {}, body);
  if (!answer) return mask_secrets(answer.error(), secrets);
  if (answer->status == 200) {
    const Json parsed = parse_body(answer->body);
    const Json* ok = member(parsed, "ok");
    if (ok != nullptr && ok->is_boolean() && ok->get<bool>()) return std::nullopt;
  }
  return http_error_text(answer->status, answer->body, "description", secrets);
}

Outcome send_callmebot(const ExternalDestinations& d, HttpClient& client, const std::string& message,
                       const std::vector<std::string>& secrets) {
  const std::string url = fmt::format("https://{}/whatsapp.php?phone={}&text={}&apikey={}", kCallMeBotHost,
                                      percent_encode(digits_only(d.whatsapp_to)), percent_encode(message),
                                      percent_encode(trim_space(d.whatsapp_apikey)));
  auto answer = client.request("GET", url, {}, std::nullopt);
  if (!answer) return mask_secrets(answer.error(), secrets);
  std::string lower = answer->body;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  if (answer->status == 200 && lower.find("apikey is invalid") == std::string::npos &&
      lower.find("error") == std::string::npos) {
    return std::nullopt;
  }
  return fmt::format("HTTP {}: the CallMeBot refused the message (check the number and the API key)", answer->status);
}

Outcome send_cloud_api(const ExternalDestinations& d, HttpClient& client, const std::string& message,
                       const std::vector<std::string>& secrets) {
  const std::string phone_id = digits_only(d.whatsapp_phone_id);
  if (phone_id.empty()) return "invalid phone number id";
  const std::string url = fmt::format("https://{}/{}/{}/messages", kGraphApiHost, kCloudApiVersion, phone_id);
  Json body = Json::object();
  body["messaging_product"] = "whatsapp";
  body["to"] = digits_only(d.whatsapp_to);
  body["type"] = "text";
  body["text"] = Json{{"body", message}, {"preview_url", false}};
  auto answer = client.request("POST", url, {{"Authorization", "Bearer " + trim_space(d.whatsapp_token)}}, body);
  if (!answer) return mask_secrets(answer.error(), secrets);
  if (success_status(answer->status)) return std::nullopt;
  const Json parsed = parse_body(answer->body);
  const Json* error = member(parsed, "error");
  return status_text(answer->status, error != nullptr ? member(*error, "message") : nullptr, secrets);
}

}  // namespace

std::vector<DestinationResult> send_to_destinations(const ExternalDestinations& d, HttpClient& client,
                                                    const std::string& message, Clock& clock) {
  using Sender = Outcome (*)(const ExternalDestinations&, HttpClient&, const std::string&,
                             const std::vector<std::string>&);
  struct Destination {
    bool on;
    const char* name;
    Sender send;
  };
  const Destination destinations[] = {
      {d.discord_on, "Discord", send_discord},
      {d.telegram_on, "Telegram", send_telegram},
      {d.whatsapp_on, "WhatsApp", d.whatsapp_mode == WhatsAppMode::CallMeBot ? send_callmebot : send_cloud_api},
  };
  const std::vector<std::string> secrets = destination_secrets(d);
  std::vector<DestinationResult> results;
  for (const Destination& destination : destinations) {
    if (!destination.on) continue;
    const auto started = clock.now();
    Outcome error = destination.send(d, client, message, secrets);
    DestinationResult result{.name = destination.name, .ms = std::nullopt, .error = ""};
    if (error) {
      result.error = std::move(*error);
    } else {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started);
      result.ms = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
    }
    results.push_back(std::move(result));
  }
  return results;
}

std::string http_error_text(std::uint16_t status, const std::string& body, std::string_view key,
                            const std::vector<std::string>& secrets) {
  return status_text(status, member(parse_body(body), key), secrets);
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::vector<std::string> destination_secrets(const ExternalDestinations& d) {
  std::vector<std::string> secrets;
  const auto add = [&secrets](const std::string& secret) {
    if (secret.empty()) return;
    secrets.push_back(secret);
    secrets.push_back(percent_encode(secret));
  };
  const std::string webhook = trim_space(d.discord_webhook);
  add(webhook);
  // A peer that quotes the request line shows the webhook's path, not the
  // whole URL; the path's last part is the webhook's own token.
  if (const auto scheme = webhook.find("://"); scheme != std::string::npos) {
    if (const auto path = webhook.find('/', scheme + 3); path != std::string::npos) {
      std::string path_text = webhook.substr(path, webhook.find_first_of("?#", path) - path);
      add(path_text);
      while (path_text.ends_with('/')) path_text.pop_back();
      add(path_text.substr(path_text.rfind('/') + 1));
    }
  }
  add(trim_space(d.telegram_token));
  add(trim_space(d.whatsapp_token));
  add(trim_space(d.whatsapp_apikey));
  // Longest first, so a secret that holds another is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() > b.size() : a < b; });
  secrets.erase(std::unique(secrets.begin(), secrets.end()), secrets.end());
  return secrets;
}

std::string mask_secrets(std::string text, const std::vector<std::string>& secrets) {
  constexpr std::string_view kMask = "***";
  for (const std::string& secret : secrets) {
    if (secret.size() < kShortestMaskedSecret) continue;
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size())) {
      text.replace(at, secret.size(), kMask);
    }
  }
  return text;
}

}  // namespace qv::muster
