#include "app/start_settings.hpp"

#include <fmt/format.h>

#include <cmath>

#include "app/chat_options_state.hpp"
#include "publishing/external/destinations.hpp"
#include "qv/base/path_text.hpp"
#include "qv/config/json_files.hpp"
#include "qv/config/schema.hpp"
#include "qv/config/settings.hpp"
#include "qv/config/text.hpp"
#include "qv/platform/folders.hpp"

namespace qv::muster {
namespace fs = std::filesystem;
using config::Json;

std::string setting_text(const Json& object, std::string_view key, std::string_view fallback) {
  if (!object.is_object()) return std::string(fallback);
  const auto it = object.find(std::string(key));
  if (it == object.end() || it->is_null()) return std::string(fallback);
  if (it->is_string()) return it->get<std::string>();
  return config::dump_compact(*it);
}

namespace {

std::string number_text(const Json& value) {
  if (value.is_number_integer()) return config::dump_compact(value);
  const double number = value.get<double>();
  // fmt writes the shortest text that reads back to the same number, and a
  // whole number without a decimal point.
  return fmt::format("{}", number);
}

std::string calibration_chat_name(const fs::path& calibration_file) {
  const Json calibration = config::read_json_object(calibration_file);
  const auto it = calibration.find("chat");
  if (it != calibration.end() && it->is_string()) return it->get<std::string>();
  return {};
}

}  // namespace

SearchFields search_fields_from(const Json& search, const fs::path& calibration_file) {
  const Json object = search.is_object() ? search : Json::object();
  SearchFields fields;
  fields.base = setting_text(object, "base", fields.base);
  fields.realms = setting_text(object, "reinos", fields.realms);
  fields.marches = setting_text(object, "marchas", fields.marches);
  fields.cycles = setting_text(object, "ciclos", fields.cycles);
  fields.wait = setting_text(object, "espera", fields.wait);

  fields.pace = setting_text(object, "velocidade", "Fast");
  if (fields.pace != "Fast" && fields.pace != "Normal" && fields.pace != "Careful") fields.pace = "Fast";

  if (const auto it = object.find("publicar_chat"); it != object.end() && it->is_boolean()) {
    fields.chat_posting = it->get<bool>();
  }
  if (const auto it = object.find("fixos"); it != object.end() && it->is_array()) {
    std::vector<std::string> parts;
    for (const auto& element : *it) parts.push_back(config::dump_compact(element));
    fields.fixed = fmt::format("{}", fmt::join(parts, ", "));
  }
  if (const auto it = object.find("paralelo"); it != object.end()) {
    if (it->is_number_unsigned()) fields.parallel_requests = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) fields.parallel_requests = std::uint64_t(it->get<std::int64_t>());
  }
  if (const auto it = object.find("espera_fixos"); it != object.end() && it->is_number()) {
    fields.fixed_wait = number_text(*it);
  }
  if (const auto it = object.find("chats"); it != object.end() && it->is_string()) {
    fields.chat_name = it->get<std::string>();
  } else {
    fields.chat_name = calibration_chat_name(calibration_file);
  }
  return fields;
}

Json load_app_settings(const fs::path& config_file, const fs::path& shared_settings) {
  Json settings = config::read_json_object(config_file);
  config::reload_settings(settings, shared_settings, config::settings_schema());
  return settings;
}

config::Account default_account() {
  config::Account account;
  account.name = "Account 1";
  account.profile_dir = path_to_utf8(platform::known_folder(platform::KnownFolder::UserProfile) / ".quelvane_browser_profile");
  account.cdp_port = config::kFirstDevToolsPort;
  account.enabled = true;
  account.publisher = true;
  account.post_via_socket = false;
  return account;
}

std::vector<config::Account> load_or_create_accounts(const fs::path& accounts_file, bool* written) {
  if (written) *written = false;
  config::AccountStore store{accounts_file, {}};
  // Missing and white space only both read as nothing, without damage.
  auto read = config::read_accounts(accounts_file);
  if (read.accounts) {
    store.accounts = std::move(*read.accounts);
    config::normalize_accounts(store.accounts);
  }
  if (store.accounts.empty()) {
    if (!read.accounts && read.damage) {
      // Writing the default over a damaged file would lose the user's
      // accounts for good; the default lives in memory until they mend it.
      store.accounts = {default_account()};
      config::normalize_accounts(store.accounts);
    } else {
      const bool saved = config::set_accounts(store, {default_account()}).has_value();
      if (written) *written = saved;
    }
  }
  std::vector<config::Account> enabled;
  for (const auto* account : config::enabled_accounts(store)) enabled.push_back(*account);
  return enabled;
}

namespace {

enum class Kind { Text, Flag, List, Number, Whole, Object };

struct KeyKind {
  const char* key;
  Kind kind;
};

// What each reader of "busca_automatica" takes; any other type reads as
// the key's default (the "setting_text" keys take every type).
constexpr KeyKind kSearchKinds[] = {
    {"velocidade", Kind::Text},  {"publicar_chat", Kind::Flag},    {"fixos", Kind::List},
    {"paralelo", Kind::Whole},   {"espera_fixos", Kind::Number},   {"chats", Kind::Text},
    {"chat_options", Kind::Object}, {"chat_scan_realms", Kind::Text}, {"destinos_externos", Kind::Object},
};
constexpr KeyKind kDestinationKinds[] = {
    {"game_chat", Kind::Flag},       {"template", Kind::Text},          {"discord_on", Kind::Flag},
    {"discord_webhook", Kind::Text}, {"telegram_on", Kind::Flag},       {"telegram_token", Kind::Text},
    {"telegram_chat", Kind::Text},   {"whatsapp_on", Kind::Flag},       {"whatsapp_mode", Kind::Text},
    {"whatsapp_token", Kind::Text},  {"whatsapp_phone_id", Kind::Text}, {"whatsapp_to", Kind::Text},
    {"whatsapp_apikey", Kind::Text},
};

bool holds(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::Text: return value.is_string();
    case Kind::Flag: return value.is_boolean();
    case Kind::List: return value.is_array();
    case Kind::Number: return value.is_number();
    case Kind::Whole: return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    case Kind::Object: return value.is_object();
  }
  return false;
}

const char* kind_text(Kind kind) {
  switch (kind) {
    case Kind::Text: return "a text";
    case Kind::Flag: return "true or false";
    case Kind::List: return "a list";
    case Kind::Number: return "a number";
    case Kind::Whole: return "a whole number of 0 or more";
    case Kind::Object: return "an object";
  }
  return "";
}

template <std::size_t N>
std::optional<std::string> kind_problem(const Json& object, const char* where, const KeyKind (&kinds)[N]) {
  for (const KeyKind& entry : kinds) {
    const auto it = object.find(entry.key);
    if (it == object.end() || it->is_null() || holds(*it, entry.kind)) continue;
    return fmt::format("\"{}\" in \"{}\" is not {}", entry.key, where, kind_text(entry.kind));
  }
  return std::nullopt;
}

// The JSON type as far as a reader tells them apart: every number is one.
int type_class(const Json& value) { return value.is_number() ? -1 : static_cast<int>(value.type()); }

}  // namespace

std::optional<std::string> settings_type_problem(const Json& content) {
  if (!content.is_object()) return std::string("not a JSON object");
  const auto search = content.find(kSearchKey);
  if (search == content.end() || search->is_null()) return std::nullopt;
  if (!search->is_object()) return fmt::format("\"{}\" is not an object", kSearchKey);
  if (auto problem = kind_problem(*search, kSearchKey, kSearchKinds)) return problem;
  if (const auto it = search->find("chat_options"); it != search->end() && it->is_object()) {
    if (auto problem = chat_options_problem(*it)) return fmt::format("\"chat_options\": {}", *problem);
  }
  if (const auto it = search->find("destinos_externos"); it != search->end() && it->is_object()) {
    if (auto problem = kind_problem(*it, "destinos_externos", kDestinationKinds)) return problem;
  }
  return std::nullopt;
}

bool overwrites_a_type(const Json& present, const Json& written) {
  if (!present.is_object() || !written.is_object()) return type_class(present) != type_class(written);
  for (const auto& [key, value] : present.items()) {
    const auto it = written.find(key);
    if (it == written.end() || value.is_null()) continue;
    if (value.is_object() && it->is_object()) {
      if (overwrites_a_type(value, *it)) return true;
    } else if (type_class(value) != type_class(*it)) {
      return true;
    }
  }
  return false;
}

Result<void> write_settings_file(Json& settings, const fs::path& config_file, const Json* known) {
  if (settings.is_object()) {
    const auto search = settings.find(kSearchKey);
    if (search != settings.end() && search->is_object()) {
      const auto destinations = search->find("destinos_externos");
      if (destinations != search->end()) {
        if (auto sealed = seal_stored_credentials(*destinations); !sealed) return sealed;
      }
    }
  }
  const Json written = config::strip_shared_sections(settings);
  return config::write_json_atomic(config_file, written, [&written, known](const Json& present) {
    return present.is_object() && ((known && present == *known) || !overwrites_a_type(present, written));
  });
}

Result<void> save_search_key(Json& settings, const std::string& key, Json value, const fs::path& config_file) {
  if (!settings.is_object()) settings = Json::object();
  const Json known = config::strip_shared_sections(settings);
  Json& search = settings[kSearchKey];
  if (!search.is_object()) search = Json::object();
  search[key] = std::move(value);
  return write_settings_file(settings, config_file, &known);
}

std::string first_nonblank_line(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = config::trim_space(line);
    if (!trimmed.empty()) return trimmed;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace qv::muster
