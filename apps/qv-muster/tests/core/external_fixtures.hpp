// Destination settings shared by the tests of the external destinations.
#pragma once
#include "publishing/external/destinations.hpp"

namespace qv::muster::testing {

// Discord, Telegram and WhatsApp (Cloud API) on, each filled in correctly.
inline ExternalDestinations all_destinations_on() {
  ExternalDestinations d;
  d.discord_on = true;
  d.discord_webhook = "https://discord.com/api/webhooks/1/abc";
  d.telegram_on = true;
  d.telegram_token = "123:ABC";
  d.telegram_chat = "-1001";
  d.whatsapp_on = true;
  d.whatsapp_mode = WhatsAppMode::CloudApi;
  d.whatsapp_token = "T";
  d.whatsapp_phone_id = "555";
  d.whatsapp_to = "+55 (11) 9-8765-4321";
  return d;
}

}  // namespace qv::muster::testing
